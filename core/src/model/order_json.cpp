#include "model/order_json.hpp"

#include <cmath>

namespace quennet {
namespace {

using ojson = nlohmann::ordered_json;

ojson value(const std::optional<std::string>& v) { return v ? ojson(*v) : ojson(nullptr); }
ojson value(const std::optional<std::int64_t>& v) { return v ? ojson(*v) : ojson(nullptr); }
ojson value(const std::optional<bool>& v) { return v ? ojson(*v) : ojson(nullptr); }
ojson value(const std::optional<double>& v) {
    return v && std::isfinite(*v) ? ojson(*v) : ojson(nullptr);
}

std::optional<std::string> dump(const Order& order, int indent) {
    try {
        return order_to_json(order).dump(indent);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // a text that is not valid UTF-8
    }
}

}  // namespace

ojson order_leg_to_json(const OrderLeg& leg) {
    ojson j = ojson::object();
    j["instrument"] = value(leg.instrument);
    j["positionEffect"] = value(leg.position_effect);
    j["price"] = value(leg.price);
    j["legRatio"] = value(leg.leg_ratio);
    j["quantity"] = value(leg.quantity);
    j["filledQuantity"] = value(leg.filled_quantity);
    j["remainingQuantity"] = value(leg.remaining_quantity);
    j["averagePrice"] = value(leg.average_price);
    return j;
}

ojson order_to_json(const Order& order) {
    ojson j = ojson::object();
    j["account"] = value(order.account);
    j["orderId"] = value(order.order_id);
    j["orderCode"] = value(order.order_code);
    j["version"] = value(order.version);
    j["clientOrderId"] = value(order.client_order_id);
    j["actionCode"] = value(order.action_code);
    j["legCount"] = value(order.leg_count);
    j["type"] = value(order.type);
    j["instrument"] = value(order.instrument);
    j["status"] = value(order.status);
    j["finalStatus"] = value(order.final_status);
    j["side"] = value(order.side);
    j["tif"] = value(order.tif);
    if (order.legs) {
        ojson legs = ojson::array();
        for (const OrderLeg& leg : *order.legs) legs.push_back(order_leg_to_json(leg));
        j["legs"] = std::move(legs);
    } else {
        j["legs"] = nullptr;
    }
    j["issueTime"] = value(order.issue_time);
    j["transactionTime"] = value(order.transaction_time);
    j["orderChainId"] = value(order.order_chain_id);
    j["quantity"] = value(order.quantity);
    j["limitPrice"] = value(order.limit_price);
    j["averagePrice"] = value(order.average_price);
    j["filledQuantity"] = value(order.filled_quantity);
    j["remainingQuantity"] = value(order.remaining_quantity);
    j["timeInForce"] = value(order.time_in_force);
    return j;
}

std::optional<std::string> write_order_json(const Order& order) { return dump(order, -1); }

std::optional<std::string> write_order_json_pretty(const Order& order) { return dump(order, 2); }

}  // namespace quennet
