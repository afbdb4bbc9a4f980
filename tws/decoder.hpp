#pragma once

#include <string_view>

#include "tws/error.hpp"
#include "tws/messages.hpp"
#include "tws/queued.hpp"

namespace quennet::tws {

// Decodes one payload (without its length prefix) at the negotiated server version. A payload
// that is shorter than its layout, holds a non-number where a number belongs, or does not end
// with NUL gives a Protocol error; nothing is read past the payload. Unknown message ids and
// kinds this library does not decode give Skipped.
Result<Incoming> decode(std::string_view payload, int server_version);

namespace detail {
// The same, with the message in its queue form (what the reader thread hands on).
Result<Queued> decode_queued(std::string_view payload, int server_version);
}  // namespace detail

}  // namespace quennet::tws
