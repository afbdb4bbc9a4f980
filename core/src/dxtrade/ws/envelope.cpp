#include "dxtrade/ws/envelope.hpp"

#include "model/json_reader.hpp"

namespace quennet {
namespace detail {

template <>
struct RecordSchema<dxtrade::WsEnvelope> {
    using E = dxtrade::WsEnvelope;
    static constexpr std::string_view name = "WsEnvelope";
    static constexpr bool positional = true;
    static constexpr std::array members{
        member<&E::type, Text>("type", Presence::Required),
        member<&E::account_id, Raw>("accountId", Presence::Default),
        member<&E::body, Raw>("body", Presence::Default),
    };
};

}  // namespace detail

namespace dxtrade {

simdjson::dom::element json_null() {
    static simdjson::dom::parser parser;
    static const simdjson::dom::element null_value = parser.parse(std::string_view("null")).value_unsafe();
    return null_value;
}

namespace {

// Room the per-thread parser keeps for ordinary messages; it grows for bigger ones and is cut
// back to this by trim_envelope_parser.
constexpr std::size_t kEnvelopeParserCapacity = 64 * 1024;

simdjson::dom::parser& envelope_parser() {
    thread_local simdjson::dom::parser parser = [] {
        simdjson::dom::parser p;
        if (p.allocate(kEnvelopeParserCapacity, kMaxJsonDepth) != simdjson::SUCCESS) {
            // Out of memory: the parse reports it.
        }
        return p;
    }();
    return parser;
}

}  // namespace

ReadResult<WsEnvelope> parse_envelope(std::string_view text) { return parse_envelope(text, 0); }

ReadResult<WsEnvelope> parse_envelope(std::string_view text, std::size_t room_after) {
    simdjson::dom::parser& parser = envelope_parser();
    const bool copy = room_after < simdjson::SIMDJSON_PADDING;
    auto parsed = parser.parse(text.data(), text.size(), copy);
    if (parsed.error() != simdjson::SUCCESS) {
        return std::unexpected(ReadError{simdjson::error_message(parsed.error()), {}});
    }
    return detail::read_record_value<WsEnvelope>(parsed.value_unsafe());
}

void trim_envelope_parser() {
    simdjson::dom::parser& parser = envelope_parser();
    if (parser.capacity() <= kEnvelopeParserCapacity) return;
    if (parser.allocate(kEnvelopeParserCapacity, kMaxJsonDepth) != simdjson::SUCCESS) {
        // Out of memory: the next parse reports it.
    }
}

std::string text_form(simdjson::dom::element value) { return value_text(value); }

}  // namespace dxtrade
}  // namespace quennet
