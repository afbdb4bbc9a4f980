#pragma once

// What a close or a cancel names, found in the account's snapshot: the position to close (and
// the order that closes it), or the open order to cancel. The texts of a failure are the reasons
// of a refusal.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/order.hpp"
#include "model/position.hpp"

namespace quennet::trading {

// The open position a close names: with `position` (a position code or an instrument id) the one
// among `symbol`'s that carries it, else the only one of `symbol` (by symbol or position code).
// `account` names the account in the reasons.
[[nodiscard]] std::expected<Position, std::string> find_position(std::span<const Position> positions,
                                                                 std::string_view account, std::string_view symbol,
                                                                 const std::optional<std::string>& position);

// The market order that closes a position: all of it, or with `half` floor(|size| / 2) units,
// marked as closing that instrument. `symbol` stands in for a position without one.
struct CloseOrder {
    std::string symbol;
    std::string side;  // the opposite of the position's
    double quantity = 0;
    bool whole = false;  // the whole position, sent as the platform's close request
    std::optional<std::string> position_effect;
    std::optional<std::string> instrument_id;

    bool operator==(const CloseOrder&) const = default;
};
[[nodiscard]] std::expected<CloseOrder, std::string> close_order(const Position& position, std::string_view symbol,
                                                                 bool half);

// The open order of `account` a cancel names, by order id or chain id; else the reason, listing
// the account's open orders.
[[nodiscard]] std::expected<Order, std::string> find_open_order(std::span<const Order> orders,
                                                                std::string_view account, std::string_view order_id);

// "TSLA (instrument 30001): TSLA -50": a position as the texts name it.
[[nodiscard]] std::string position_label(const Position& position);

// "AAPL BUY LIMIT 10 WORKING": an order as the texts name it.
[[nodiscard]] std::string order_summary(const Order& order);

}  // namespace quennet::trading
