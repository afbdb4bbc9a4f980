// Instruments and market data: symbol search, instrument information and the subscriptions.

#include "dxtrade/mod/instruments.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dxtrade/mod/connector.hpp"
#include "model/json_reader.hpp"
#include "net/http_client.hpp"
#include "platform/diag.hpp"

namespace quennet {

QUENNET_DECLARE_RECORD_READERS(dxtrade::DxTradeSuggest)
QUENNET_DECLARE_RECORD_READERS(dxtrade::SuggestResponse)

namespace detail {

template <>
struct RecordSchema<dxtrade::DxTradeSuggest> {
    static constexpr std::string_view name = "DxTradeSuggest";
    static constexpr bool positional = false;
    static constexpr std::array members{
        member<&dxtrade::DxTradeSuggest::id, TextForm>("id"),
        member<&dxtrade::DxTradeSuggest::name, Text>("name"),
        member<&dxtrade::DxTradeSuggest::description, Text>("description"),
        member<&dxtrade::DxTradeSuggest::type, Text>("type"),
    };
};

template <>
struct RecordSchema<dxtrade::SuggestResponse> {
    static constexpr std::string_view name = "SuggestResponse";
    static constexpr bool positional = false;
    static constexpr std::array members{
        member<&dxtrade::SuggestResponse::suggests, ListOf<Nested>>("suggests", Presence::Default),
    };
};

}  // namespace detail

QUENNET_DEFINE_RECORD_READERS(dxtrade::DxTradeSuggest)
QUENNET_DEFINE_RECORD_READERS(dxtrade::SuggestResponse)

namespace dxtrade {

namespace {

CoreError json_failure(const ReadError& error) {
    return CoreError::io(fmt::format("Failed to read JSON: {}", error.text()));
}

Result<std::vector<DxTradeSuggest>> read_suggestions(std::string_view body) {
    auto parsed = parse_json(body);
    if (!parsed) return fail(json_failure(parsed.error()));
    simdjson::dom::element root = *parsed;
    if (root.is_array()) {
        auto list = read_list<DxTradeSuggest>(root);
        if (!list) return fail(json_failure(list.error()));
        return std::move(*list);
    }
    if (root.is_object()) {
        auto wrapped = read_record<SuggestResponse>(root);
        if (!wrapped) return fail(json_failure(wrapped.error()));
        return std::move(wrapped->suggests);
    }
    return fail(json_failure(quennet::detail::type_error(root, "a sequence of suggestions or a map with suggests")));
}

}  // namespace

Result<std::vector<SymbolMatch>> read_suggest_answer(std::string_view body) {
    auto suggestions = read_suggestions(body);
    if (!suggestions) return fail(suggestions.error());
    std::vector<SymbolMatch> out;
    out.reserve(suggestions->size());
    for (DxTradeSuggest& s : *suggestions)
        out.push_back({std::move(s.id), std::move(s.name), std::move(s.description), std::move(s.type)});
    return out;
}

Result<Instrument> read_instrument_answer(std::string_view body) {
    auto instrument = read_record_json<Instrument>(body);
    if (!instrument) return fail(json_failure(instrument.error()));
    return std::move(*instrument);
}

// ---- the connector's instrument operations ----

Result<std::vector<SymbolMatch>> DxTradeConnector::search_symbols(std::string_view query) {
    const std::string url = fmt::format("{}/api/suggest?text={}", base_url_, net::percent_encode(query));
    auto answer = agent_.send({"GET", url, rest_headers(), std::nullopt});
    if (!answer) return fail(net::to_core_error(answer.error()));
    return read_suggest_answer(answer->body);
}

Result<Instrument> DxTradeConnector::get_instrument(std::string_view symbol) {
    const std::string url = fmt::format("{}/api/instruments/info?symbol={}&timezoneOffset=-300&withExDividends=true",
                                        base_url_, net::percent_encode(symbol));
    auto answer = agent_.send({"GET", url, rest_headers(), std::nullopt});
    if (!answer) return fail(net::to_core_error(answer.error()));
    return read_instrument_answer(answer->body);
}

Status DxTradeConnector::subscribe_market_data(std::span<const std::string> symbols) {
    using nlohmann::json;
    json list = json::array();
    for (const std::string& symbol : symbols) list.push_back(symbol);
    std::optional<CoreError> first_failure;
    // Both requests always go out; the first failure is what the caller gets.
    auto put = [&](std::string_view tag, const std::string& url, const json& body, std::string_view answered,
                   std::string_view failed) {
        const std::string text = body.dump(-1, ' ', false, json::error_handler_t::replace);
        diag::line(diag::Switch::DebugUnicode, "[{}] PUT {} body={}", tag, url, text);
        auto answer = agent_.send({"PUT", url, rest_headers(), text});
        if (answer) {
            diag::line(diag::Switch::DebugUnicode, "[{}] {}: {:.500}", tag, answered, answer->body);
        } else {
            diag::line(diag::Switch::DebugUnicode, "[{}] {}: {}", tag, failed, answer.error().description);
            if (!first_failure) first_failure = net::to_core_error(answer.error());
        }
    };
    put("instruments", base_url_ + "/api/instruments/subscribeInstrumentSymbols", json{{"instruments", list}},
        "subscribe response", "subscribe failed");
    put("quotes", base_url_ + "/api/marketdata", json{{"symbolsToAdd", list}, {"symbolsToRemove", json::array()}},
        "marketdata subscribe response", "marketdata subscribe failed");
    if (first_failure) return fail(std::move(*first_failure));
    return {};
}

}  // namespace dxtrade
}  // namespace quennet
