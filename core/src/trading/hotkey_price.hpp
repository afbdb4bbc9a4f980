#pragma once

// The price a terminal hotkey's limit order goes at: from the quote, the binding's offset and the
// instrument's price increment. Pure: the quote is given, nothing is asked of a broker.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "state/broker_event.hpp"
#include "trading/order_request.hpp"

namespace quennet::trading {

// Which price of the quote a hotkey's price comes from.
enum class PriceBasis { Ask, Bid, Last };

// "ask", "bid", "last".
[[nodiscard]] std::string_view basis_name(PriceBasis basis);

struct HotkeyPrice {
    double price = 0;      // rounded to the increment, above 0
    PriceBasis basis = PriceBasis::Last;
    double reference = 0;  // the quote's price it started from, before the offset
};

// A buy goes at the ask plus `offset` (with no ask: the last plus `offset`), a sell at the bid
// minus `offset` (with no bid: the last minus `offset`). A price that is absent, not finite or not
// above 0 counts as none. The result is rounded with round_price, a buy up and a sell down.
// Fails with the text to show: "No quote for AAPL: the hotkey needs a bid, an ask or a last price"
// (also when `quote` is null), or, when the price comes to 0 or less, "No price for AAPL SELL: the
// last 0.03 minus 0.05 comes to -0.02". `side` is OrderAction::Buy or Sell (any other is a sell).
[[nodiscard]] std::expected<HotkeyPrice, std::string> hotkey_price(OrderAction side, std::string_view symbol,
                                                                   const Quote* quote, double offset,
                                                                   std::optional<double> increment);

// `price` on a step of `increment` (where it is given, finite and above 0), else of 0.01, or of
// 0.0001 for a price below 1.00: up or down to the next step, except that a price within 1e-9 of a
// step is on it (10.25 - 0.05 is 10.20, never 10.19 nor 10.21).
[[nodiscard]] double round_price(double price, bool up, std::optional<double> increment);

}  // namespace quennet::trading
