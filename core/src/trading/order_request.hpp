#pragma once

// What a front end asks of the order rules: the order, the switches the user gave, and the limits
// of the size guard and of the waits.

#include <chrono>
#include <optional>
#include <string>

namespace quennet::trading {

enum class OrderAction { Buy, Sell, Cancel, Close };

struct OrderRequest {
    OrderAction action = OrderAction::Buy;
    std::string symbol;                   // buy, sell, close
    double quantity = 0;                  // buy, sell: greater than zero
    std::optional<double> limit_price;    // buy, sell: a market order without it
    std::string time_in_force = "DAY";    // buy, sell: "DAY", "GTC" or "IOC"
    std::string order_id;                 // cancel: an open order's id or chain id
    std::optional<std::string> position;  // close: a position code or instrument id among the symbol's
    bool half = false;                    // close: half the position, rounded down to a whole unit
    bool live = false;                    // the user allows a live account (allow_live must be set too)
    bool large = false;                   // the user waives the size guard
    // Where the order comes from, as the journal names it: "cli", or "tui" and the key chord.
    std::string source = "cli";
    // When the user decided on it (the key press); absent: when the rules let it go.
    std::optional<std::chrono::system_clock::time_point> decided_at;
};

// The size guard's bounds and the waits of the steps.
struct OrderLimits {
    double max_value = 50000;  // quantity x price, in the account's currency
    double max_quantity = 10000;
    std::chrono::milliseconds quote_wait{std::chrono::seconds(10)};    // a market order's quote
    std::chrono::milliseconds confirm_wait{std::chrono::seconds(10)};  // the broker's word on a sent order
};

}  // namespace quennet::trading
