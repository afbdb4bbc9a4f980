#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "dxtrade/ws/envelope.hpp"
#include "dxtrade/ws/stream_message.hpp"
#include "state/account_state.hpp"
#include "state/broker_event.hpp"

namespace quennet::dxtrade {

// Reads the envelope's body by its type into a typed message. Never fails: an unknown type or a
// body that cannot be read becomes message::Unhandled (with a "[ws] Failed to parse ..." debug
// line for the latter).
[[nodiscard]] StreamMessage dispatch(const WsEnvelope& envelope);

// The events a message stands for, in order (none for Unhandled, which logs a debug line).
[[nodiscard]] std::vector<BrokerEvent> to_events(StreamMessage message);

// One message text (already cut out of its frame) -> envelope -> typed message. Logs
// "[ws] Got message ..." on success; on failure logs "[ws] Failed to parse envelope ..." (text
// with a '{') or "[ws] Non-JSON frame part ..." and returns nothing.
[[nodiscard]] std::optional<StreamMessage> read_stream_message(std::string_view text);
// The same for a text followed in memory by `room_after` readable bytes (see parse_envelope).
[[nodiscard]] std::optional<StreamMessage> read_stream_message(std::string_view text, std::size_t room_after);

// What one message text produced.
struct MessageEvents {
    std::vector<BrokerEvent> events;
    bool accounts = false;  // the text was an ACCOUNTS message whose body could be read
};

// read_stream_message + to_events: the entry point of the stream reader for each message text.
// The bulky message types are read in a forward pass where it can (on_demand.hpp), the rest
// (and whatever the forward pass leaves) through the parsed tree: the events are the same.
[[nodiscard]] MessageEvents message_events(std::string_view text);
// The same for a text followed in memory by `room_after` readable bytes (see parse_envelope).
[[nodiscard]] MessageEvents message_events(std::string_view text, std::size_t room_after);
// message_events appending the events to `out` (whose memory a caller may keep from message to
// message); true when the text was an ACCOUNTS message whose body could be read.
bool append_message_events(std::string_view text, std::size_t room_after, std::vector<BrokerEvent>& out);
// message_events always through the parsed tree.
[[nodiscard]] MessageEvents message_tree_events(std::string_view text, std::size_t room_after);

// Fills what an order leaves out from its other members and the envelope's account (`account`,
// may be empty): account, instrument (first key of `instruments`), side (from the quantity's
// sign), tif (from timeInForce), issue and transaction times (from the millisecond times).
void normalize_order(Order& order, const std::string& account);

// Converts the message to its events and applies them to the store, in order.
void apply_stream_message(AccountState& state, StreamMessage message);

}  // namespace quennet::dxtrade
