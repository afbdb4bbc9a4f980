#include "model/interaction.hpp"

#include <utility>

#include <fmt/format.h>

#include "keys/chord.hpp"
#include "trading/order_failure.hpp"

namespace quennet::tui {
namespace {

using trading::OrderAction;

const char* side_name(OrderAction side) { return side == OrderAction::Buy ? "BUY" : "SELL"; }

Reaction say(std::string message) { return {.command = std::nullopt, .message = std::move(message)}; }

std::string not_connected() {
    return trading::refused(trading::FailureKind::Refused, "the connection is lost").message;
}

double seconds(std::chrono::milliseconds d) { return std::chrono::duration<double>(d).count(); }

// "BUY 1 AAPL LIMIT 150.07", "CLOSE half of AAPL", "CLOSE every position".
std::string order_words(const Ticket& t) {
    switch (t.kind) {
        case Ticket::Kind::Limit:
            return fmt::format("{} {} {} LIMIT {}", side_name(t.side), trading::number_text(t.hotkey.quantity),
                               t.symbol, trading::number_text(t.price.price));
        case Ticket::Kind::Close:
            return fmt::format("CLOSE {} {}", t.hotkey.action == HotkeyAction::CloseHalf ? "half of" : "all of",
                               t.symbol);
        case Ticket::Kind::CloseAll: return "CLOSE every position";
        case Ticket::Kind::Cancel: return fmt::format("CANCEL order {}", t.order_id);
    }
    return {};
}

}  // namespace

Interaction::Interaction(InteractionOptions options, Hotkeys hotkeys)
    : options_(std::move(options)),
      hotkeys_(std::move(hotkeys)),
      arming_(options_.account),
      gate_(options_.gate),
      f8_(options_.repeat_reported, options_.double_press),
      f9_(options_.repeat_reported, options_.double_press) {}

void Interaction::quote(const Quote& quote, TimePoint received) {
    SeenQuote& seen = quotes_[quote.symbol];
    seen.quote = quote;
    seen.received = received;
}

void Interaction::price_increment(const std::string& symbol, double increment) { increments_[symbol] = increment; }

void Interaction::positions(std::map<std::string, double> quantities) {
    std::erase_if(quantities, [](const auto& p) { return p.second == 0; });
    positions_ = std::move(quantities);
}

void Interaction::connected(bool connected) { connected_ = connected; }

void Interaction::select(const std::string& symbol) {
    panes_[index(Pane::Watchlist)].select(symbol);
    focus_ = Pane::Watchlist;
}

std::string Interaction::selected() const {
    const Row* row = panes_[index(focus_)].selected();
    return row ? row->symbol : std::string();
}

bool Interaction::navigate(const Key& key) {
    constexpr long kPage = 10;
    Selection& pane = panes_[index(focus_)];
    if (key == named_key(NamedKey::Tab)) {
        focus_ = static_cast<Pane>((index(focus_) + 1) % panes_.size());
    } else if (key == named_key(NamedKey::BackTab)) {
        focus_ = static_cast<Pane>((index(focus_) + panes_.size() - 1) % panes_.size());
    } else if (key == named_key(NamedKey::Up)) {
        pane.move(-1);
    } else if (key == named_key(NamedKey::Down)) {
        pane.move(1);
    } else if (key == named_key(NamedKey::PageUp)) {
        pane.move(-kPage);
    } else if (key == named_key(NamedKey::PageDown)) {
        pane.move(kPage);
    } else if (key == named_key(NamedKey::Home)) {
        pane.first();
    } else if (key == named_key(NamedKey::End)) {
        pane.last();
    } else {
        return false;
    }
    return true;
}

Reaction Interaction::cancel_selected(TimePoint) {
    if (focus_ != Pane::Orders) return {};
    const Row* row = panes_[index(Pane::Orders)].selected();
    if (!row) return {};
    if (!connected_) return say(not_connected());
    Ticket ticket{.kind = Ticket::Kind::Cancel, .chord = "Del", .symbol = row->symbol};
    ticket.order_id = row->key;
    if (arming_.armed()) {
        return {.command = CancelOrder{ticket.request()}, .message = fmt::format("Cancelling order {}", row->key)};
    }
    ticket_ = std::move(ticket);
    return say(ticket_->text());
}

std::expected<trading::HotkeyPrice, std::string> Interaction::price(OrderAction side, const std::string& symbol,
                                                                     double offset) const {
    const auto q = quotes_.find(symbol);
    const auto step = increments_.find(symbol);
    return trading::hotkey_price(side, symbol, q == quotes_.end() ? nullptr : &q->second.quote, offset,
                                 step == increments_.end() ? std::nullopt : std::optional(step->second));
}

std::optional<TimePoint> Interaction::received(const std::string& symbol) const {
    const auto q = quotes_.find(symbol);
    if (q == quotes_.end()) return std::nullopt;
    return q->second.received;
}

trading::HotkeyAsk Interaction::gate_ask(const std::string& chord, const std::string& symbol, OrderAction side,
                                         TimePoint now, bool armed) const {
    return {.chord = chord, .symbol = symbol, .side = side, .now = now, .armed = armed,
            .quote_received = received(symbol)};
}

Reaction Interaction::quit(const Key& key) {
    if (gate_.any_in_flight() && quit_asked_ != key) {
        quit_asked_ = key;
        return say(fmt::format("An order sent from this screen is still unconfirmed: {} again quits", chord_name(key)));
    }
    return {.command = Quit{}, .message = ""};
}

Reaction Interaction::key(const KeyPress& press, TimePoint now) {
    const Key& key = press.key;
    last_key_ = key;
    const bool ctrl_c = key == Key{.character = U'c', .ctrl = true};
    if (ctrl_c || (key == character_key(U'q') && !text_focus())) return quit(key);
    quit_asked_.reset();
    if (arming_.confirming()) return say(arming_.key(key).message);
    if (key != named_key(NamedKey::F8)) f8_.cancel();
    if (key != named_key(NamedKey::F9)) f9_.cancel();
    if (search_) {
        arming_.other_key();
        return search_key(key);
    }
    if (key == named_key(NamedKey::F8) || key == named_key(NamedKey::F9)) {
        arming_.other_key();
        return double_press(press, now, key == named_key(NamedKey::F8));
    }
    if (key == named_key(NamedKey::Escape)) {
        const bool dropped = ticket_.has_value();
        ticket_.reset();
        const Arming::Reply reply = arming_.key(key, dropped);
        return say(dropped ? "Ticket dropped: nothing was sent" : reply.message);
    }
    if (key == named_key(NamedKey::F2)) return say(arming_.key(key).message);
    arming_.other_key();
    if (key == character_key(U'/')) {
        search_ = std::string();
        return say("Search: type a symbol or a name, Enter searches, Esc closes");
    }
    if (key == named_key(NamedKey::Enter)) return enter(now);
    if (key == named_key(NamedKey::Delete)) return cancel_selected(now);
    if (key == character_key(U'r') && !connected_) return {.command = Reconnect{}, .message = "Reconnecting"};
    if (navigate(key)) return {};
    if (const Hotkey* bound = hotkeys_.find(key)) return hotkey(*bound, chord_name(key), now);
    return {};
}

Reaction Interaction::search_key(const Key& key) {
    if (key == named_key(NamedKey::Escape)) {
        search_.reset();
        return {};
    }
    if (key == named_key(NamedKey::Enter)) {
        std::string query = std::exchange(*search_, std::string());
        search_.reset();
        if (query.empty()) return {};
        return {.command = Search{std::move(query)}, .message = ""};
    }
    if (key == named_key(NamedKey::Backspace)) {
        if (!search_->empty()) search_->pop_back();
        return {};
    }
    if (key.character != 0 && !key.ctrl && !key.alt) search_->append(detail::utf8(key.character));
    return {};
}

Reaction Interaction::hotkey(const Hotkey& bound, const std::string& chord, TimePoint now) {
    if (!connected_) return say(not_connected());
    const std::string symbol = selected();
    if (symbol.empty()) return say("No symbol selected: a hotkey acts on the selected symbol");
    Ticket ticket{.kind = Ticket::Kind::Limit, .chord = chord, .hotkey = bound, .symbol = symbol};
    if (bound.action == HotkeyAction::LimitBuy || bound.action == HotkeyAction::LimitSell) {
        ticket.side = bound.action == HotkeyAction::LimitBuy ? OrderAction::Buy : OrderAction::Sell;
    } else {
        const auto held = positions_.find(symbol);
        if (held == positions_.end()) return say(fmt::format("No position in {} to close", symbol));
        ticket.kind = Ticket::Kind::Close;
        ticket.position = held->second;
        ticket.side = held->second > 0 ? OrderAction::Sell : OrderAction::Buy;
    }
    const bool armed = arming_.armed();
    const trading::HotkeyAsk ask = gate_ask(chord, symbol, ticket.side, now, armed);
    const trading::GateVerdict verdict = armed ? gate_.claim(ask) : gate_.ask(ask);
    if (verdict.kind == trading::GateVerdict::Kind::Ignored) return {.message = verdict.text, .logged = true};
    if (verdict.kind == trading::GateVerdict::Kind::Refused) return say(verdict.text);
    if (ticket.kind == Ticket::Kind::Limit) {
        auto price = this->price(ticket.side, symbol, bound.price_offset);
        if (!price) {
            if (armed) gate_.settled(symbol, ticket.side);
            return say(price.error());
        }
        ticket.price = *price;
        ticket.quote_received = ask.quote_received;
    }
    if (armed) {
        Reaction sent{.command = SendOrder{ticket.request(), ticket.side, now},
                     .message = fmt::format("Sending {} ({})", order_words(ticket), chord)};
        return sent;
    }
    ticket_ = std::move(ticket);
    return say(ticket_->text());
}

Reaction Interaction::enter(TimePoint now) {
    if (!ticket_) return {};
    if (!connected_) return say(not_connected());
    Ticket& ticket = *ticket_;
    if (ticket.kind == Ticket::Kind::CloseAll) {
        ticket_.reset();
        return {.command = CloseAll{}, .message = "Closing every position"};
    }
    if (ticket.kind == Ticket::Kind::Cancel) {
        Reaction cancel{.command = CancelOrder{ticket.request()},
                       .message = fmt::format("Cancelling order {}", ticket.order_id)};
        ticket_.reset();
        return cancel;
    }
    if (ticket.kind == Ticket::Kind::Limit && trading::quote_is_stale(ticket.quote_received, now, gate_.limits())) {
        auto price = this->price(ticket.side, ticket.symbol, ticket.hotkey.price_offset);
        if (!price) {
            ticket_.reset();
            return say(fmt::format("Ticket dropped: {}", price.error()));
        }
        ticket.price = *price;
        ticket.quote_received = received(ticket.symbol);
        const double limit = seconds(gate_.limits().stale_after);
        if (trading::quote_is_stale(ticket.quote_received, now, gate_.limits())) {
            return say(fmt::format("Not sent: the quote for {} is {:.1f} s old (stale after {:g} s); re-priced on it: {}",
                                   ticket.symbol,
                                   std::chrono::duration<double>(now - *ticket.quote_received).count(), limit,
                                   ticket.text()));
        }
        return say(fmt::format("Not sent: the ticket's quote was over {:g} s old; re-priced on the latest: {}", limit,
                               ticket.text()));
    }
    const trading::GateVerdict verdict = gate_.claim(gate_ask("", ticket.symbol, ticket.side, now, false));
    if (verdict.kind != trading::GateVerdict::Kind::Go) return say(verdict.text);
    Reaction sent{.command = SendOrder{ticket.request(), ticket.side, now},
                 .message = fmt::format("Sending {} ({})", order_words(ticket), ticket.chord)};
    ticket_.reset();
    return sent;
}

Reaction Interaction::double_press(const KeyPress& press, TimePoint now, bool cancel_all) {
    DoublePress& keys = cancel_all ? f8_ : f9_;
    const char* name = cancel_all ? "F8" : "F9";
    if (!connected_) {
        keys.cancel();
        return say(not_connected());
    }
    const std::size_t count = cancel_all ? open_orders_ : positions_.size();
    const DoublePress::Result result = keys.press(press, now);
    if (result == DoublePress::Result::Repeat) return {};
    if (count == 0) {
        keys.cancel();
        return say(cancel_all ? "No open order to cancel" : "No position to close");
    }
    const double window = seconds(options_.double_press.window);
    if (result == DoublePress::Result::First) {
        if (cancel_all) return say(fmt::format("{} again within {:g} s cancels every open order ({})", name, window, count));
        return say(fmt::format("{} again within {:g} s {} every position ({})", name, window,
                               arming_.armed() ? "closes" : "shows a ticket closing", count));
    }
    if (cancel_all) return {.command = CancelAll{}, .message = fmt::format("Cancelling every open order ({})", count)};
    if (arming_.armed()) return {.command = CloseAll{}, .message = fmt::format("Closing every position ({})", count)};
    Ticket ticket{.kind = Ticket::Kind::CloseAll, .chord = name};
    for (const auto& [symbol, quantity] : positions_) ticket.symbols.push_back(symbol);
    ticket_ = std::move(ticket);
    return say(ticket_->text());
}

std::vector<std::string> Interaction::hotkey_help() const {
    std::vector<std::string> lines;
    const std::string symbol = selected();
    for (const Hotkey& bound : hotkeys_.bindings) {
        std::string head = fmt::format("{:<8} {}", chord_name(bound.key), action_name(bound.action));
        if (bound.quantity > 0) head += " " + trading::number_text(bound.quantity);
        if (bound.price_offset != 0) head += fmt::format(" (offset {})", trading::number_text(bound.price_offset));
        std::string now;
        if (symbol.empty()) {
            now = "no symbol selected";
        } else if (bound.action == HotkeyAction::LimitBuy || bound.action == HotkeyAction::LimitSell) {
            const OrderAction side = bound.action == HotkeyAction::LimitBuy ? OrderAction::Buy : OrderAction::Sell;
            const auto price = this->price(side, symbol, bound.price_offset);
            now = price ? fmt::format("{} {} {} LIMIT {} ({} {} {} {})", side_name(side),
                                      trading::number_text(bound.quantity), symbol, trading::number_text(price->price),
                                      trading::basis_name(price->basis), trading::number_text(price->reference),
                                      side == OrderAction::Buy ? "+" : "-", trading::number_text(bound.price_offset))
                        : price.error();
        } else {
            const auto held = positions_.find(symbol);
            now = held == positions_.end()
                      ? fmt::format("no position in {}", symbol)
                      : fmt::format("CLOSE {} {} (position {})",
                                    bound.action == HotkeyAction::CloseHalf ? "half of" : "all of", symbol,
                                    trading::number_text(held->second));
        }
        lines.push_back(fmt::format("{}: {}", head, now));
    }
    for (const std::string& problem : hotkeys_.problems) lines.push_back(problem);
    lines.push_back(last_key_ ? fmt::format("Last key: {}", chord_name(*last_key_)) : "Last key: none yet");
    return lines;
}

}  // namespace quennet::tui
