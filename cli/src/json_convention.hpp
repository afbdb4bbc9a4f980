#pragma once

// One convention for the figures of the JSON documents, whichever broker sent them: an order's
// quantities are positive, with its side; a position's quantity is signed and its cost carries
// the same sign; a value the broker did not send is absent (null), never a stand-in 0. The records
// themselves, the text reports and the probe's dump keep the figures as the connectors made them.

#include <optional>
#include <string>

#include "model/account_metrics.hpp"
#include "model/order.hpp"
#include "model/position.hpp"

namespace quennet::cli {

// An order's figures as its JSON object carries them.
struct OrderFigures {
    std::optional<std::string> account_id;  // the order's own account, else the list's
    std::optional<std::string> side;        // "BUY" / "SELL": the order's, else its quantity's sign
    std::optional<double> quantity;         // the order's (else its one leg's), positive
    std::optional<double> limit_price;      // absent for a type without one (MARKET, STOP) sent as 0
    std::optional<double> stop_price;       // what the connector kept, else a stop type's leg price
    std::optional<double> filled_quantity;  // the order's, else its latest status's, else its leg's
    std::optional<double> remaining_quantity;
    std::optional<double> average_price;

    bool operator==(const OrderFigures&) const = default;
};

// `list_account`: the account of the list the order came in (an order that names none is of it).
[[nodiscard]] OrderFigures order_figures(const Order& order, const std::optional<std::string>& list_account);

// A leg's quantity figures, positive.
[[nodiscard]] std::optional<double> positive(const std::optional<double>& value);

// A position's cost with the sign of its quantity (unchanged without a quantity or with 0).
[[nodiscard]] std::optional<double> signed_cost(const Position& position);

// The realised P&L of the day as the broker sent it: absent when the record holds a stand-in.
[[nodiscard]] std::optional<double> sent_day_closed_pl(const AccountMetrics& metrics);

}  // namespace quennet::cli
