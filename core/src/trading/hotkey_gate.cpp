#include "trading/hotkey_gate.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "trading/order_failure.hpp"

namespace quennet::trading {
namespace {

const char* side_name(OrderAction side) { return side == OrderAction::Buy ? "BUY" : "SELL"; }

GateVerdict refusal(std::string reason) {
    return {.kind = GateVerdict::Kind::Refused, .text = refused(FailureKind::Refused, reason).message};
}

}  // namespace

bool quote_is_stale(std::optional<GateClock::time_point> received, GateClock::time_point now,
                    const GateLimits& limits) {
    return !received || now - *received > limits.stale_after;
}

GateVerdict HotkeyGate::ask(const HotkeyAsk& ask) {
    if (!ask.chord.empty()) {
        auto [press, first] = last_press_.try_emplace({ask.chord, ask.symbol}, ask.now);
        const auto since = ask.now - press->second;
        press->second = ask.now;
        if (!first && since < limits_.repeat_window) {
            return {.kind = GateVerdict::Kind::Ignored,
                    .text = fmt::format("Ignored {} on {}: the same key again within {} ms", ask.chord, ask.symbol,
                                        limits_.repeat_window.count())};
        }
    }
    const auto slot = slots_.find({ask.symbol, ask.side == OrderAction::Buy});
    if (slot != slots_.end() && slot->second.unknown) {
        return refusal(fmt::format("an order for {} {} is of unknown state: check it, then clear its row",
                                   ask.symbol, side_name(ask.side)));
    }
    if (slot != slots_.end() && slot->second.in_flight) {
        return refusal(fmt::format("an order for {} {} is still in flight", ask.symbol, side_name(ask.side)));
    }
    if (ask.armed && ask.quote_received && quote_is_stale(ask.quote_received, ask.now, limits_)) {
        const auto age = std::chrono::duration<double>(ask.now - *ask.quote_received).count();
        return refusal(fmt::format("the quote for {} is {:.1f} s old (stale after {} s)", ask.symbol, age,
                                   std::chrono::duration_cast<std::chrono::seconds>(limits_.stale_after).count()));
    }
    return {};
}

GateVerdict HotkeyGate::claim(const HotkeyAsk& ask) {
    GateVerdict verdict = this->ask(ask);
    if (verdict.kind == GateVerdict::Kind::Go) slots_[{ask.symbol, ask.side == OrderAction::Buy}].in_flight = true;
    return verdict;
}

void HotkeyGate::settled(const std::string& symbol, OrderAction side) {
    const auto slot = slots_.find({symbol, side == OrderAction::Buy});
    if (slot == slots_.end()) return;
    slot->second.in_flight = false;
    if (!slot->second.unknown) slots_.erase(slot);
}

void HotkeyGate::unknown(const std::string& symbol, OrderAction side, std::vector<std::string> ids) {
    Slot& slot = slots_[{symbol, side == OrderAction::Buy}];
    slot.in_flight = false;
    slot.unknown = true;
    for (auto& id : ids) {
        if (!id.empty()) slot.ids.push_back(std::move(id));
    }
}

void HotkeyGate::order_seen(std::string_view id) {
    if (id.empty()) return;
    std::erase_if(slots_, [&](const auto& entry) {
        const Slot& slot = entry.second;
        return slot.unknown && !slot.in_flight && std::ranges::find(slot.ids, id) != slot.ids.end();
    });
}

void HotkeyGate::clear(const std::string& symbol, OrderAction side) { slots_.erase({symbol, side == OrderAction::Buy}); }

bool HotkeyGate::is_unknown(const std::string& symbol, OrderAction side) const {
    const auto slot = slots_.find({symbol, side == OrderAction::Buy});
    return slot != slots_.end() && slot->second.unknown;
}

bool HotkeyGate::in_flight(const std::string& symbol, OrderAction side) const {
    const auto slot = slots_.find({symbol, side == OrderAction::Buy});
    return slot != slots_.end() && slot->second.in_flight;
}

bool HotkeyGate::any_in_flight() const {
    return std::ranges::any_of(slots_, [](const auto& entry) { return entry.second.in_flight; });
}

}  // namespace quennet::trading
