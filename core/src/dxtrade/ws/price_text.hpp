#pragma once

#include <string_view>
#include <vector>

#include "state/broker_event.hpp"

namespace quennet::dxtrade {

// Price messages (QUOTE, TRADE, SUMMARY) are most of the stream: they are read straight from their
// text, without a parsed tree, where their text keeps to the plain subset of JSON that
// model/text_scan.hpp reads (envelope members type, accountId as null, a string or an integer, and
// body as a list of records of plain values). Appends the message's events to `out` and gives
// true; gives false, appending nothing, for any other text and for anything left to the tree
// reader, and while debug output is on (the tree reader writes the debug lines). Where it reads a
// text, the events are exactly those message_tree_events gives for it.
[[nodiscard]] bool append_price_text_events(std::string_view text, std::vector<BrokerEvent>& out);

namespace detail {
// append_price_text_events, debug output on or off (for comparing it with the tree reader).
[[nodiscard]] bool append_price_text_events_always(std::string_view text, std::vector<BrokerEvent>& out);
}  // namespace detail

}  // namespace quennet::dxtrade
