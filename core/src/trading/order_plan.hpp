#pragma once

// The order a request comes to once planned: what would be sent, to which account, what it is
// worth, what the platform's own check said of it, and every reason the guards have not to send
// it. A preview shows it; the check step sends nothing while it has a refusal.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "broker/order_ticket.hpp"
#include "model/order.hpp"
#include "model/position.hpp"
#include "trading/guards.hpp"
#include "trading/order_request.hpp"

namespace quennet::trading {

struct OrderPlan {
    OrderAction action = OrderAction::Buy;
    std::string account;
    bool live = false;

    // buy, sell, close: the order to send.
    std::string symbol;  // cancel: the order's instrument
    std::string side;    // "BUY" or "SELL"
    std::string type;    // "MARKET" or "LIMIT"
    double quantity = 0;
    std::optional<double> limit_price;
    std::string time_in_force;
    std::optional<std::string> position_effect;
    std::optional<std::string> instrument_id;
    std::optional<double> last_price;  // from the snapshot's quote, or the one asked for
    std::optional<double> value;       // quantity x (limit or last price)

    // close: the position, and whether all of it goes (by the platform's close request).
    std::optional<Position> position;
    bool whole_close = false;

    // cancel: the open order, and the id the cancel names it by.
    std::optional<Order> order;
    std::string order_id;

    // The platform's own check of the order where it has one: its answer, or why it failed.
    std::optional<std::string> pre_check;
    std::optional<std::string> pre_check_failure;
    // The request id the platform checked the order under; the order is sent under it.
    std::string request_id;

    // What sending would refuse, in the order the guards found it.
    std::vector<Refusal> refusals;

    // The plan's order as a broker sends it; the views point into the plan.
    [[nodiscard]] OrderTicket ticket(std::optional<std::string_view> request_id) const {
        return OrderTicket{.symbol = symbol,
                           .side = side,
                           .order_type = type,
                           .quantity = quantity,
                           .limit_price = limit_price,
                           .time_in_force = time_in_force,
                           .position_effect = position_effect ? std::optional<std::string_view>(*position_effect)
                                                              : std::nullopt,
                           .instrument_id = instrument_id ? std::optional<std::string_view>(*instrument_id)
                                                          : std::nullopt,
                           .request_id = request_id};
    }
};

}  // namespace quennet::trading
