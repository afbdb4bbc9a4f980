#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "dxtrade/ws/dispatch.hpp"

namespace quennet::dxtrade {

// Texts from this size on are read in a forward pass where they can be. Below it the parsed tree
// is quicker, and the tree parser's memory (kept at this size) is already there.
inline constexpr std::size_t kOnDemandMinSize = 64 * 1024;

// The events of a large list message (ORDERS, POSITIONS, INSTRUMENTS) read without a tree of the
// whole text: a forward pass over the envelope and the list, and a small tree per record, read by
// the record reader. A tree of the whole text is several times its size, and all of it is fresh
// memory the first time a list this large comes in. Nothing when the text is shorter than
// kOnDemandMinSize, of another type, not valid JSON, or holds something the forward pass leaves
// to the tree reader (a body that cannot be read, a doubled member, an escape in a string outside
// the records, deep nesting, an envelope in array form), and nothing while debug output is on
// (the tree reader writes the debug lines). Where it gives events, they are exactly the events
// message_tree_events gives for the same text. `room_after`: readable bytes after the text (at
// least simdjson::SIMDJSON_PADDING, else nothing).
[[nodiscard]] std::optional<MessageEvents> on_demand_events(std::string_view text, std::size_t room_after);

namespace detail {
// on_demand_events for a text of any size, debug output on or off (for comparing it with the
// tree reader).
[[nodiscard]] std::optional<MessageEvents> on_demand_events_any_size(std::string_view text, std::size_t room_after);
}  // namespace detail

}  // namespace quennet::dxtrade
