#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "model/order.hpp"

namespace quennet {

// The leg as a JSON object with its eight keys in declaration order; absent values and
// non-finite numbers are null.
[[nodiscard]] nlohmann::ordered_json order_leg_to_json(const OrderLeg& leg);

// The order as a JSON object with exactly its 23 written keys ("account" ... "timeInForce") in
// declaration order; absent values and non-finite numbers are null, `legs` is an array of leg
// objects. `instruments`, `createdTime`, `modifiedTime` and `lastFillTime` are never written.
[[nodiscard]] nlohmann::ordered_json order_to_json(const Order& order);

// Compact JSON text of the order; nothing when a text of the order is not valid UTF-8.
[[nodiscard]] std::optional<std::string> write_order_json(const Order& order);

// The same, indented with two blanks per level.
[[nodiscard]] std::optional<std::string> write_order_json_pretty(const Order& order);

}  // namespace quennet
