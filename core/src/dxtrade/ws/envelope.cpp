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

ReadResult<WsEnvelope> parse_envelope(std::string_view text) {
    thread_local simdjson::dom::parser parser = [] {
        simdjson::dom::parser p;
        if (p.allocate(64 * 1024, kMaxJsonDepth) != simdjson::SUCCESS) {
            // Out of memory: the parse below reports it.
        }
        return p;
    }();
    auto parsed = parser.parse(text.data(), text.size(), true);
    if (parsed.error() != simdjson::SUCCESS) {
        return std::unexpected(ReadError{simdjson::error_message(parsed.error()), {}});
    }
    return detail::read_record_value<WsEnvelope>(parsed.value_unsafe());
}

std::string text_form(simdjson::dom::element value) { return value_text(value); }

}  // namespace dxtrade
}  // namespace quennet
