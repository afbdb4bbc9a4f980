#include "json_convention.hpp"

#include <cmath>
#include <string_view>

namespace quennet::cli {
namespace {

const OrderLeg* only_leg(const Order& order) {
    return order.legs && order.legs->size() == 1 ? &order.legs->front() : nullptr;
}

bool is_one_of(const std::optional<std::string>& text, std::initializer_list<std::string_view> names) {
    if (!text) return false;
    for (auto name : names)
        if (*text == name) return true;
    return false;
}

}  // namespace

std::optional<double> positive(const std::optional<double>& value) {
    if (!value) return value;
    return std::fabs(*value);
}

OrderFigures order_figures(const Order& order, const std::optional<std::string>& list_account) {
    const OrderLeg* leg = only_leg(order);
    const OrderDetail& detail = order.detail.value;
    OrderFigures out;
    out.account_id = order.account ? order.account : list_account;

    const std::optional<double> signed_quantity = order.quantity ? order.quantity : leg ? leg->quantity : std::nullopt;
    out.quantity = positive(signed_quantity);
    out.side = order.side;
    if (!out.side && signed_quantity && *signed_quantity != 0.0) out.side = *signed_quantity < 0 ? "SELL" : "BUY";

    out.limit_price = order.limit_price;
    if (out.limit_price == 0.0 && is_one_of(order.type, {"MARKET", "STOP"})) out.limit_price.reset();

    out.stop_price = detail.stop_price;
    if (!out.stop_price && leg && is_one_of(order.type, {"STOP", "STOP_LIMIT"})) out.stop_price = leg->price;

    auto figure = [&](const std::optional<double>& own, const std::optional<double>& kept,
                      const std::optional<double> OrderLeg::*of_leg) {
        if (own) return own;
        if (kept) return kept;
        return leg ? leg->*of_leg : std::nullopt;
    };
    out.filled_quantity = positive(figure(order.filled_quantity, detail.filled_quantity, &OrderLeg::filled_quantity));
    out.remaining_quantity =
        positive(figure(order.remaining_quantity, detail.remaining_quantity, &OrderLeg::remaining_quantity));
    out.average_price = figure(order.average_price, detail.average_price, &OrderLeg::average_price);
    return out;
}

std::optional<double> signed_cost(const Position& position) {
    if (!position.cost || !position.quantity || *position.quantity == 0.0 || std::isnan(*position.quantity))
        return position.cost;
    return std::copysign(std::fabs(*position.cost), *position.quantity);
}

std::optional<double> sent_day_closed_pl(const AccountMetrics& metrics) {
    if (metrics.day_closed_pl_unsent.value) return std::nullopt;
    return metrics.day_closed_pl;
}

}  // namespace quennet::cli
