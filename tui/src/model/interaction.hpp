#pragma once

// What the terminal's keys decide, without drawing, input or broker calls: SAFE or ARMED, the
// text fields that hold the focus, the hotkeys (a ticket or an order), the double-press keys, a
// ticket's Enter and Esc. The loop feeds it keys and the market's state with their times and
// carries out the commands it returns through the core's order steps; the order rules it keeps
// to (the price, the repeat, in-flight, unknown and stale rules) are core's (trading/hotkey_*).

#include <array>
#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "keys/hotkeys.hpp"
#include "keys/key.hpp"
#include "model/arming.hpp"
#include "model/double_press.hpp"
#include "model/selection.hpp"
#include "model/ticket.hpp"
#include "state/broker_event.hpp"
#include "trading/hotkey_gate.hpp"
#include "trading/order_request.hpp"

namespace quennet::tui {

// Send this order through plan, check, send and confirm; then tell the model how it ended
// (order_settled or order_unknown with `symbol` and `side`).
struct SendOrder {
    trading::OrderRequest request;  // decided_at left to the loop (the key's wall-clock time)
    trading::OrderAction side = trading::OrderAction::Buy;  // the side it is in flight on
    TimePoint key_time;
};
// Cancel this one order (Del on the orders pane).
struct CancelOrder {
    trading::OrderRequest request;
};
struct CancelAll {};
struct CloseAll {};
struct Search {
    std::string query;
};
// Reconnect now ('r' while disconnected).
struct Reconnect {};
// Leave the terminal (q, Ctrl+C; asked once while an order sent from it is unconfirmed).
struct Quit {};
using Command = std::variant<SendOrder, CancelOrder, CancelAll, CloseAll, Search, Reconnect, Quit>;

// What a key did: at most one command, and the line to show (the status line, the log).
struct Reaction {
    std::optional<Command> command;
    std::string message;
    bool logged = false;  // a line for the log only (a repeat ignored)
};

// The panes that have a selection, in the order Tab goes through them.
enum class Pane { Watchlist, Positions, Orders };

struct InteractionOptions {
    ArmingAccount account;
    // The key reader marks auto-repeat (the Windows console); a terminal does not.
    bool repeat_reported = false;
    trading::GateLimits gate;
    DoublePress::Limits double_press;
};

class Interaction {
public:
    Interaction(InteractionOptions options, Hotkeys hotkeys);

    // One key pressed at `now`.
    [[nodiscard]] Reaction key(const KeyPress& press, TimePoint now);

    // The market as the loop sees it.
    void quote(const Quote& quote, TimePoint received);
    void price_increment(const std::string& symbol, double increment);
    void positions(std::map<std::string, double> quantities);  // symbol -> quantity held (negative: short)
    void open_orders(std::size_t count) { open_orders_ = count; }
    void connected(bool connected);
    // A pane's rows as shown (Row::key: the watchlist's symbol, a position's code, an order's id).
    void rows(Pane pane, std::vector<Row> rows) { panes_[index(pane)].rows(std::move(rows)); }
    // Selects `symbol` on the watchlist (once its row comes) and gives the watchlist the focus.
    void select(const std::string& symbol);

    // How a SendOrder ended: confirmed, rejected or never sent; or of unknown state (ids: the
    // order's ids the stream may show it under). order_seen: the stream shows an order.
    // clear_unknown: the user cleared an UNKNOWN row.
    void order_settled(const std::string& symbol, trading::OrderAction side) { gate_.settled(symbol, side); }
    void order_unknown(const std::string& symbol, trading::OrderAction side, std::vector<std::string> ids) {
        gate_.unknown(symbol, side, std::move(ids));
    }
    void order_seen(std::string_view id) { gate_.order_seen(id); }
    void clear_unknown(const std::string& symbol, trading::OrderAction side) { gate_.clear(symbol, side); }

    // What `?` shows of the hotkeys: one line for each working binding with what it would do now
    // on the selected symbol ("Shift+!  limit_buy 1: BUY 1 AAPL LIMIT 150.02 (ask 150.02 + 0)", or
    // why it would not), then the configuration's problems, then the last key read
    // ("Last key: Alt+1").
    [[nodiscard]] std::vector<std::string> hotkey_help() const;

    [[nodiscard]] bool armed() const { return arming_.armed(); }
    [[nodiscard]] const Arming& arming() const { return arming_; }
    // A text field has the focus (the arming confirmation, the search): no hotkey acts.
    [[nodiscard]] bool text_focus() const { return arming_.confirming() || search_.has_value(); }
    [[nodiscard]] const std::optional<std::string>& search() const { return search_; }
    [[nodiscard]] const std::optional<Ticket>& ticket() const { return ticket_; }
    // The symbol of the focused pane's selected row, the one hotkeys act on; "" when none.
    [[nodiscard]] std::string selected() const;
    [[nodiscard]] Pane focus() const { return focus_; }
    [[nodiscard]] const Selection& selection(Pane pane) const { return panes_[index(pane)]; }
    [[nodiscard]] const trading::HotkeyGate& gate() const { return gate_; }

private:
    struct SeenQuote {
        Quote quote;
        TimePoint received;
    };

    [[nodiscard]] Reaction hotkey(const Hotkey& hotkey, const std::string& chord, TimePoint now);
    [[nodiscard]] Reaction enter(TimePoint now);
    [[nodiscard]] Reaction search_key(const Key& key);
    [[nodiscard]] Reaction cancel_selected(TimePoint now);
    [[nodiscard]] Reaction quit(const Key& key);
    [[nodiscard]] bool navigate(const Key& key);
    static constexpr std::size_t index(Pane pane) { return static_cast<std::size_t>(pane); }
    [[nodiscard]] Reaction double_press(const KeyPress& press, TimePoint now, bool cancel_all);
    [[nodiscard]] std::optional<TimePoint> received(const std::string& symbol) const;
    // The hotkey price on the symbol's last quote and its instrument's increment.
    [[nodiscard]] std::expected<trading::HotkeyPrice, std::string> price(trading::OrderAction side,
                                                                         const std::string& symbol,
                                                                         double offset) const;
    [[nodiscard]] trading::HotkeyAsk gate_ask(const std::string& chord, const std::string& symbol,
                                              trading::OrderAction side, TimePoint now, bool armed) const;

    InteractionOptions options_;
    Hotkeys hotkeys_;
    Arming arming_;
    trading::HotkeyGate gate_;
    DoublePress f8_;
    DoublePress f9_;
    std::map<std::string, SeenQuote> quotes_;
    std::map<std::string, double> increments_;
    std::map<std::string, double> positions_;
    std::size_t open_orders_ = 0;
    bool connected_ = true;
    std::array<Selection, 3> panes_;
    Pane focus_ = Pane::Watchlist;
    std::optional<std::string> search_;
    std::optional<Ticket> ticket_;
    std::optional<Key> quit_asked_;
    std::optional<Key> last_key_;  // the quitting key that asked, while an order was unconfirmed
};

}  // namespace quennet::tui
