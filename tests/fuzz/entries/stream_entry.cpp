#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "dxtrade/ws/dispatch.hpp"
#include "dxtrade/ws/frames.hpp"
#include "fuzz_entries.hpp"
#include "state/account_state.hpp"

namespace quennet::fuzz {
namespace {

// What must hold in the store after any sequence of events.
std::string check_store(const AccountState& state) {
    if (state.current_account && !(state.buffered_positions.empty() && state.buffered_orders.empty())) {
        return "lists are held back although the current account is known";
    }
    std::set<std::optional<std::string>> symbols;
    for (const Instrument& i : state.instruments) {
        if (!symbols.insert(i.symbol).second) {
            return fmt::format("instrument symbol {} stored twice", i.symbol.value_or("(none)"));
        }
    }
    std::set<std::string_view> locate_ids;
    for (const ShortLocateRequest& r : state.short_locate_requests) {
        if (!locate_ids.insert(r.id).second) return fmt::format("short locate {} stored twice", r.id);
    }
    for (const auto& [symbol, quote] : state.quotes) {
        if (quote.symbol != symbol) return fmt::format("quote of {} filed under {}", quote.symbol, symbol);
    }
    return {};
}

}  // namespace

std::string stream_input(std::string_view data) {
    dxtrade::FrameSplitter splitter;
    AccountState state = AccountState::create();
    for (std::size_t begin = 0;;) {
        const std::size_t end = data.find('\xFF', begin);
        const std::string_view frame = data.substr(begin, end == std::string_view::npos ? end : end - begin);
        dxtrade::FrameParts parts = splitter.split(frame);
        if (parts.tracking_id && !dxtrade::is_tracking_id(*parts.tracking_id)) {
            return fmt::format("tracking id {:?} is not shaped like one", *parts.tracking_id);
        }
        for (std::string_view text : parts.messages) {
            dxtrade::MessageEvents m = dxtrade::message_events(text);
            for (BrokerEvent& e : m.events) state.apply(std::move(e));
        }
        if (std::string wrong = check_store(state); !wrong.empty()) return wrong;
        if (end == std::string_view::npos) break;
        begin = end + 1;
    }
    return {};
}

}  // namespace quennet::fuzz
