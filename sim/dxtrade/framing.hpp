#pragma once

// Atmosphere TrackMessageSize framing as the simulated server writes it.

#include "dxtrade_sim.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace quennet::sim::detail {

// Length of UTF-8 text in UTF-16 code units (2 for every code point at or above U+10000).
// Bytes that do not form valid UTF-8 count one unit each.
std::size_t utf16_length(std::string_view utf8);

// "len|payload" with len in UTF-16 units.
std::string frame_unit(std::string_view payload);

// The handshake payload "<uuid>|<client heartbeat ms>|<padding>|".
std::string handshake_payload(std::string_view uuid, long client_heartbeat_ms, std::string_view padding);

// Turns the payloads of one write batch into the WebSocket text messages to send, by the framing
// rules: prefixing, joining `messages_per_frame` units, and cutting into `split_units` pieces.
std::vector<std::string> build_frames(const std::vector<std::string>& payloads, const StreamFraming& f);

// Cuts a text into pieces of at most `units` UTF-16 units, never inside a code point and never
// inside a "digits|" length prefix (the cut moves past the '|').
std::vector<std::string> split_frame(std::string_view text, std::size_t units);

}  // namespace quennet::sim::detail
