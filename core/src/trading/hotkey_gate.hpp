#pragma once

// What stands between a terminal's key press and an order, besides the guards of every order:
// a key repeated too soon (a terminal's auto-repeat), an order of the same symbol and side still
// in flight or of unknown state, and, armed, a stale quote. Time is given by the caller, never
// read here.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "trading/order_request.hpp"

namespace quennet::trading {

using GateClock = std::chrono::steady_clock;

struct GateLimits {
    // The same key on the same symbol again within this is a repeat, ignored.
    std::chrono::milliseconds repeat_window{250};
    // A quote received longer ago than this is stale.
    std::chrono::milliseconds stale_after{std::chrono::seconds(10)};
};

// Whether a quote received at `received` is stale at `now`: older than `limits.stale_after`, or
// never received.
[[nodiscard]] bool quote_is_stale(std::optional<GateClock::time_point> received, GateClock::time_point now,
                                  const GateLimits& limits = {});

struct GateVerdict {
    enum class Kind { Go, Refused, Ignored };
    Kind kind = Kind::Go;
    // Refused: the whole text to show ("Refused: an order for AAPL BUY is still in flight. Nothing
    // was sent."). Ignored: the log's line ("Ignored Shift+! on AAPL: the same key again within
    // 250 ms"). Go: empty.
    std::string text;

    bool operator==(const GateVerdict&) const = default;
};

// One key press that would make an order.
struct HotkeyAsk {
    std::string chord;   // the key as the user reads it ("Alt+1"); empty: not a key (a ticket's Enter)
    std::string symbol;
    OrderAction side = OrderAction::Buy;  // Buy or Sell: a close's side is the one that closes
    GateClock::time_point now;
    bool armed = false;  // the order would go at once: the stale rule holds
    // When the symbol's last quote was received; none: never (no price either: the price rule
    // refuses it with its own text).
    std::optional<GateClock::time_point> quote_received;
};

// One order in flight per symbol and side, from the moment it is claimed until it is confirmed,
// rejected or found unknown; an unknown one blocks its symbol and side until the broker's stream
// shows the order or the user clears it. A key press on the same symbol within the repeat window
// of the previous press of that key (answered or ignored) is ignored, so that a key held down
// never sends twice.
class HotkeyGate {
public:
    explicit HotkeyGate(GateLimits limits = {}) : limits_(limits) {}

    // The verdict on `ask`, remembering the press for the repeat rule. In order: a repeat is
    // ignored; an unknown order, then an order in flight, of the symbol and side refuse; armed, a
    // quote received longer ago than limits().stale_after refuses.
    [[nodiscard]] GateVerdict ask(const HotkeyAsk& ask);

    // As ask(), and on Go the symbol and side are in flight until settled(), unknown() or clear().
    [[nodiscard]] GateVerdict claim(const HotkeyAsk& ask);

    // The claimed order ended: confirmed, rejected, or never sent (refused by the order rules,
    // the connection failed before it left).
    void settled(const std::string& symbol, OrderAction side);

    // The claimed order's state is unknown; `ids` are the ids the stream may show it under (the
    // broker's order id, the request id), any of which lifts the block.
    void unknown(const std::string& symbol, OrderAction side, std::vector<std::string> ids);

    // The broker's stream shows the order `id`: an unknown order known by it no longer blocks.
    void order_seen(std::string_view id);

    // The user cleared the row of the unknown order of `symbol` and `side`; also ends an order
    // in flight there.
    void clear(const std::string& symbol, OrderAction side);

    // Whether `symbol` and `side` have an order of unknown state.
    [[nodiscard]] bool is_unknown(const std::string& symbol, OrderAction side) const;
    [[nodiscard]] bool in_flight(const std::string& symbol, OrderAction side) const;
    // Whether any claimed order is still in flight.
    [[nodiscard]] bool any_in_flight() const;

    [[nodiscard]] const GateLimits& limits() const { return limits_; }

private:
    struct Slot {
        bool in_flight = false;
        bool unknown = false;
        std::vector<std::string> ids;
    };
    using SlotKey = std::pair<std::string, bool>;  // symbol, buy

    GateLimits limits_;
    std::map<SlotKey, Slot> slots_;
    std::map<std::pair<std::string, std::string>, GateClock::time_point> last_press_;  // chord, symbol
};

}  // namespace quennet::trading
