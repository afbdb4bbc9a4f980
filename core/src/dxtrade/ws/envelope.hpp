#pragma once

#include <string>
#include <string_view>

#include <simdjson.h>

#include "model/json_read.hpp"

namespace quennet::dxtrade {

// A JSON null that lives for the whole run (the default of the envelope's elements).
[[nodiscard]] simdjson::dom::element json_null();

// One stream message: its type, the account it is about and its body, both still parsed JSON.
// Also read from an array ["TYPE", accountId, body] with the last two optional.
struct WsEnvelope {
    std::string type;                                 // required
    simdjson::dom::element account_id = json_null();  // null when not given
    simdjson::dom::element body = json_null();        // null when not given
};

// Parses one message text (nesting limited to 128 levels) with the reading thread's parser. A
// text with at least simdjson::SIMDJSON_PADDING readable bytes after it is parsed where it lies,
// any other is copied first. The envelope's elements borrow from that parser: they stay valid
// until the next parse_envelope on the same thread.
[[nodiscard]] ReadResult<WsEnvelope> parse_envelope(simdjson::padded_string_view text);
// A text with nothing known to be readable after it.
[[nodiscard]] ReadResult<WsEnvelope> parse_envelope(std::string_view text);

// Gives the thread's parser memory back when a big text made it grow past what ordinary messages
// need. Envelopes from earlier parses on this thread must no longer be in use.
void trim_envelope_parser();

// Text form of a JSON value, for ids sent as number or string: null -> "", a string -> its
// content, a number -> its decimal text, anything else -> its compact JSON text.
[[nodiscard]] std::string text_form(simdjson::dom::element value);

}  // namespace quennet::dxtrade
