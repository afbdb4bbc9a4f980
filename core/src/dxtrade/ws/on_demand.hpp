#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "dxtrade/ws/dispatch.hpp"

namespace quennet::dxtrade {

// Texts from this size on are read in a forward pass where they can be. Below it the parsed tree
// is quicker, and the fresh memory it takes (about three times the text) stays small.
inline constexpr std::size_t kOnDemandMinSize = 1024 * 1024;

// The events of a large list message (ORDERS, POSITIONS, INSTRUMENTS) read without a tree of the
// whole text: a scan of the text's bracket structure finds the records of the body's list, each
// record is parsed into a small tree of its own and read by the record reader, and the envelope
// is parsed with an empty list in place of the body. A tree of the whole text is several times
// its size, and all of it is fresh memory the first time a list this large comes in. Nothing when
// the text is shorter than kOnDemandMinSize, of another type, not valid JSON, or holds something
// left to the tree reader (a record that cannot be read, a body given twice or not a list of
// objects, an envelope in array form), and nothing while debug output is on (the tree reader
// writes the debug lines). Where it gives events, they are exactly the events
// message_tree_events gives for the same text. `room_after`: readable bytes after the text (at
// least simdjson::SIMDJSON_PADDING, else nothing).
[[nodiscard]] std::optional<MessageEvents> on_demand_events(std::string_view text, std::size_t room_after);

namespace detail {
// on_demand_events for a text of any size, debug output on or off (for comparing it with the
// tree reader).
[[nodiscard]] std::optional<MessageEvents> on_demand_events_any_size(std::string_view text, std::size_t room_after);
}  // namespace detail

}  // namespace quennet::dxtrade
