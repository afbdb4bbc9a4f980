#pragma once

#include <optional>
#include <string>
#include <vector>

#include "keys/hotkeys.hpp"
#include "model/double_press.hpp"
#include "trading/hotkey_price.hpp"
#include "trading/order_request.hpp"

namespace quennet::tui {

// An order shown before it is sent (SAFE): Enter sends it, Esc drops it. A limit order sends the
// price it shows; the quote it was priced on is remembered, so that Enter re-prices it when that
// quote has turned stale.
struct Ticket {
    enum class Kind { Limit, Close, CloseAll, Cancel };
    Kind kind = Kind::Limit;
    std::string chord;  // the key that made it ("Alt+1"; "F9")
    Hotkey hotkey;      // Limit, Close
    std::string symbol;
    trading::OrderAction side = trading::OrderAction::Buy;  // Limit; Close: the side that closes
    trading::HotkeyPrice price;                               // Limit
    std::optional<TimePoint> quote_received;                  // Limit: of the quote it was priced on
    double position = 0;                                      // Close: the quantity held
    std::vector<std::string> symbols;                         // CloseAll: every position's
    std::string order_id;                                     // Cancel

    // The order as the order steps take it (not for CloseAll): "tui" and the chord as its source.
    [[nodiscard]] trading::OrderRequest request() const;

    // One line: "BUY 1 AAPL LIMIT 150.07 (ask 150.02 + 0.05). Enter sends it, Esc drops it."
    [[nodiscard]] std::string text() const;
};

}  // namespace quennet::tui
