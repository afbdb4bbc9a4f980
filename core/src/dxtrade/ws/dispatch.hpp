#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <simdjson.h>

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
// The same, appended to `out` (whose memory a reader keeps from message to message).
void to_events(StreamMessage message, std::vector<BrokerEvent>& out);

// One message text (already cut out of its frame) -> envelope -> typed message. Logs
// "[ws] Got message ..." on success; on failure logs "[ws] Failed to parse envelope ..." (text
// with a '{') or "[ws] Non-JSON frame part ..." and returns nothing. The text is parsed where it
// lies when it has the parser's padding after it (see parse_envelope).
[[nodiscard]] std::optional<StreamMessage> read_stream_message(simdjson::padded_string_view text);
[[nodiscard]] std::optional<StreamMessage> read_stream_message(std::string_view text);

// What one message text produced: read_stream_message + to_events.
struct MessageEvents {
    std::vector<BrokerEvent> events;
    bool accounts = false;  // the text was an ACCOUNTS message whose body could be read
};
[[nodiscard]] MessageEvents message_events(std::string_view text);

// Fills what an order leaves out from its other members and the envelope's account (`account`,
// may be empty): account, instrument (first key of `instruments`), side (from the quantity's
// sign), tif (from timeInForce), issue and transaction times (from the millisecond times).
void normalize_order(Order& order, const std::string& account);

// Converts the message to its events and applies them to the store, in order.
void apply_stream_message(AccountState& state, StreamMessage message);

}  // namespace quennet::dxtrade
