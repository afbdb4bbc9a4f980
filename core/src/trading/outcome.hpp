#pragma once

// How an order's status reads for the one waiting on it, and the line that tells the outcome.

#include <optional>
#include <string>
#include <string_view>

#include "model/order.hpp"

namespace quennet::trading {

enum class Outcome { Pending, Accepted, Working, Filled, Cancelled, Rejected };

// The outcome an order record's status stands for, in any letter case ("FILLED", "Cancelled",
// "PARTIALLY_FILLED"); Pending for a status that says nothing final yet.
[[nodiscard]] Outcome outcome_of(std::string_view status);

// The quantity and average price an order has filled, from the order or its first leg.
[[nodiscard]] std::optional<double> filled_quantity(const Order& order);
[[nodiscard]] std::optional<double> average_price(const Order& order);

// "pending", "accepted", "working", "filled", "cancelled", "rejected".
[[nodiscard]] const char* outcome_name(Outcome outcome);

// The line that tells a sent order's outcome: "Order 700001 working", "Order 700001 accepted",
// "Order 700001 cancelled", "Order 700001 filled: 10 at 150.25" (the fill from the order's record
// or its first leg, where it has one).
[[nodiscard]] std::string outcome_line(std::string_view order_id, Outcome outcome, const std::optional<Order>& order);

}  // namespace quennet::trading
