#pragma once

#include <string_view>

#include "tws/error.hpp"
#include "tws/messages.hpp"

namespace quennet::tws {

// Decodes one payload (without its length prefix) at the negotiated server version. A payload
// that is shorter than its layout, holds a non-number where a number belongs, or does not end
// with NUL gives a Protocol error; nothing is read past the payload. Unknown message ids and
// kinds this library does not decode give Skipped.
Result<Incoming> decode(std::string_view payload, int server_version);

}  // namespace quennet::tws
