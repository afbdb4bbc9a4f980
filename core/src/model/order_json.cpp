#include "model/order_json.hpp"

#include <cmath>
#include <string_view>

#include "model/order_fields.hpp"

namespace quennet {
namespace {

using ojson = nlohmann::ordered_json;

ojson value(const std::optional<std::string>& v) { return v ? ojson(*v) : ojson(nullptr); }
ojson value(const std::optional<std::int64_t>& v) { return v ? ojson(*v) : ojson(nullptr); }
ojson value(const std::optional<bool>& v) { return v ? ojson(*v) : ojson(nullptr); }
ojson value(const std::optional<double>& v) {
    return v && std::isfinite(*v) ? ojson(*v) : ojson(nullptr);
}
ojson value(const std::optional<std::vector<OrderLeg>>& legs) {
    if (!legs) return nullptr;
    ojson list = ojson::array();
    for (const OrderLeg& leg : *legs) list.push_back(order_leg_to_json(leg));
    return list;
}

// The record as one object with the listed members in list order.
template <class Record, class Fields>
ojson object_of(const Record& record, const Fields& fields) {
    ojson j = ojson::object();
    detail::for_each_field(record, fields,
                           [&](std::string_view key, const auto& member) { j[std::string(key)] = value(member); });
    return j;
}

std::optional<std::string> dump(const Order& order, int indent) {
    try {
        return order_to_json(order).dump(indent);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // a text that is not valid UTF-8
    }
}

}  // namespace

ojson order_leg_to_json(const OrderLeg& leg) { return object_of(leg, detail::order_leg_fields); }

ojson order_to_json(const Order& order) { return object_of(order, detail::order_written_fields); }

std::optional<std::string> write_order_json(const Order& order) { return dump(order, -1); }

std::optional<std::string> write_order_json_pretty(const Order& order) { return dump(order, 2); }

}  // namespace quennet
