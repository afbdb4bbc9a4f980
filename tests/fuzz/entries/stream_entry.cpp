#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "dxtrade/ws/dispatch.hpp"
#include "dxtrade/ws/frames.hpp"
#include "dxtrade/ws/stream.hpp"
#include "fuzz_entries.hpp"
#include "model/utf8.hpp"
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

// Where a character of UTF-8 text starts at or after `at`.
std::size_t char_boundary(std::string_view s, std::size_t at) {
    while (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) ++at;
    return at;
}

// The pieces of the input, taken as message texts, framed with their lengths the way the server
// does and cut over several frames (inside a message, right after a length prefix, or with
// several messages in one frame) come out of a fresh splitter as the same texts.
std::string check_reassembly(const std::vector<std::string_view>& pieces) {
    std::vector<std::string> frames(1);
    std::vector<std::string_view> expected;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::string_view m = pieces[i];
        if (!utf8::valid(m)) return {};  // a WebSocket text frame carries UTF-8 only
        if (m.size() > 36 && dxtrade::is_tracking_id(m.substr(0, 36)) && m[36] == '|') return {};  // handshake-like
        if (!m.empty()) expected.push_back(m);
        frames.back() += fmt::format("{}|", dxtrade::utf16_length(m));
        if (i % 3 == 2) frames.emplace_back();  // the message starts in the next frame
        if (m.size() % 2 == 1) {
            const std::size_t cut = char_boundary(m, m.size() / 2);
            frames.back() += m.substr(0, cut);
            frames.emplace_back(m.substr(cut));
        } else {
            frames.back() += m;
        }
        if (i % 2 == 1) frames.emplace_back();
    }
    dxtrade::FrameSplitter splitter;
    std::vector<std::string> got;
    for (const std::string& frame : frames) {
        for (std::string_view text : splitter.split(frame).messages) got.emplace_back(text);
    }
    if (splitter.holding()) return "the splitter still holds a message after its last part";
    if (got.size() != expected.size()) {
        return fmt::format("{} framed messages came out of the splitter as {}", expected.size(), got.size());
    }
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (got[i] != expected[i]) return fmt::format("framed message {:?} came out as {:?}", expected[i], got[i]);
    }
    return {};
}

}  // namespace

std::string stream_input(std::string_view data) {
    std::vector<std::string_view> pieces;
    for (std::size_t begin = 0;;) {
        const std::size_t end = data.find('\xFF', begin);
        pieces.push_back(data.substr(begin, end == std::string_view::npos ? end : end - begin));
        if (end == std::string_view::npos) break;
        begin = end + 1;
    }

    // Every piece is a frame of one connection, read as the stream reader reads it: from a
    // buffer with the parser's padding after it.
    dxtrade::FrameSplitter splitter;
    AccountState state = AccountState::create();
    dxtrade::ParsedFrame parsed;
    std::string frame;
    for (const std::string_view piece : pieces) {
        frame.assign(piece);
        frame.reserve(frame.size() + simdjson::SIMDJSON_PADDING);
        dxtrade::parse_frame_into(splitter, simdjson::padded_string_view(frame), parsed);
        if (parsed.tracking_id && !dxtrade::is_tracking_id(*parsed.tracking_id)) {
            return fmt::format("tracking id {:?} is not shaped like one", *parsed.tracking_id);
        }
        dxtrade::apply_events(state, std::move(parsed.events));
        if (std::string wrong = check_store(state); !wrong.empty()) return wrong;
    }
    return check_reassembly(pieces);
}

}  // namespace quennet::fuzz
