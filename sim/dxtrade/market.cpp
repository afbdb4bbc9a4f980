// The simulated platform's instrument endpoints: symbol search, instrument information and the
// two subscriptions that start INSTRUMENTS, QUOTE, TRADE and SUMMARY messages.

#include "trading.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace quennet::sim::detail {
namespace {

using nlohmann::json;

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string text_of(const json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string{};
}

// Instruments whose symbol starts with the text or whose description holds it (any case).
HttpAnswer suggest(const SimRequest& r, const DxScenario& sc) {
    const std::string wanted = lower(r.query_param("text").value_or(""));
    json suggests = json::array();
    for (const json& inst : sc.instruments) {
        if (!inst.is_object()) continue;
        const std::string symbol = text_of(inst, "symbol");
        const bool hit = !wanted.empty() && (lower(symbol).starts_with(wanted) ||
                                             lower(text_of(inst, "description")).find(wanted) != std::string::npos);
        if (!hit) continue;
        json s = {{"id", inst.value("id", json())}, {"name", symbol}};
        if (inst.contains("description")) s["description"] = inst["description"];
        if (inst.contains("type")) s["type"] = inst["type"];
        suggests.push_back(std::move(s));
    }
    return json_answer(200, json{{"suggests", std::move(suggests)}});
}

HttpAnswer instrument_info(const SimRequest& r, const DxScenario& sc) {
    const std::string symbol = r.query_param("symbol").value_or("");
    const json* inst = find_instrument(sc, symbol);
    if (!inst) return error_answer(404, "INSTRUMENT_NOT_FOUND", fmt::format("Unknown symbol {}", symbol));
    json info = *inst;
    if (r.query_param("withExDividends") == "true") info["exDividends"] = json::array();
    return json_answer(200, info);
}

// The strings of an array member, or nullopt when it is missing or holds anything else.
std::optional<std::vector<std::string>> symbols_of(const json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end() || !it->is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const json& s : *it) {
        if (!s.is_string()) return std::nullopt;
        out.push_back(s.get<std::string>());
    }
    return out;
}

HttpAnswer subscribe_instruments(const SimRequest& r, const DxScenario& sc) {
    auto body = json::parse(r.body, nullptr, false);
    auto symbols = body.is_object() ? symbols_of(body, "instruments") : std::nullopt;
    if (!symbols) return error_answer(400, "BAD_REQUEST", "Expected {\"instruments\":[symbols]}");
    json found = json::array();
    for (const auto& symbol : *symbols)
        if (const json* inst = find_instrument(sc, symbol)) found.push_back(*inst);
    auto a = json_answer(200, json::object());
    if (!found.empty()) a.push_payloads.push_back(Platform::envelope("INSTRUMENTS", nullptr, found));
    a.push_delay = sc.push_delay;
    return a;
}

// QUOTE, TRADE and SUMMARY for the added symbols that have market data.
HttpAnswer subscribe_market_data(const SimRequest& r, const DxScenario& sc) {
    auto body = json::parse(r.body, nullptr, false);
    auto added = body.is_object() ? symbols_of(body, "symbolsToAdd") : std::nullopt;
    auto removed = body.is_object() ? symbols_of(body, "symbolsToRemove") : std::nullopt;
    if (!added || !removed)
        return error_answer(400, "BAD_REQUEST", "Expected {\"symbolsToAdd\":[symbols],\"symbolsToRemove\":[symbols]}");
    auto a = json_answer(200, json::object());
    for (const auto& [part, type] : {std::pair{"quote", "QUOTE"}, {"trade", "TRADE"}, {"summary", "SUMMARY"}}) {
        json records = json::array();
        for (const auto& symbol : *added) {
            auto data = sc.market_data.find(symbol);
            if (data == sc.market_data.end() || !data->is_object() || !data->contains(part)) continue;
            json record = (*data)[part];
            if (record.is_object() && !record.contains("symbol")) record["symbol"] = symbol;
            records.push_back(std::move(record));
        }
        if (!records.empty()) a.push_payloads.push_back(Platform::envelope(type, nullptr, records));
    }
    a.push_delay = sc.push_delay;
    return a;
}

}  // namespace

std::optional<HttpAnswer> market_answer(const SimRequest& r, DxScenario& sc) {
    const std::string& p = r.path;
    auto only = [&](const char* method, auto answer) -> HttpAnswer {
        if (r.method != method) return error_answer(405, "METHOD_NOT_ALLOWED", "Method not allowed");
        return answer();
    };
    if (p == "/api/suggest") return only("GET", [&] { return suggest(r, sc); });
    if (p == "/api/instruments/info") return only("GET", [&] { return instrument_info(r, sc); });
    if (p == "/api/instruments/subscribeInstrumentSymbols")
        return only("PUT", [&] { return subscribe_instruments(r, sc); });
    if (p == "/api/marketdata") return only("PUT", [&] { return subscribe_market_data(r, sc); });
    return std::nullopt;
}

}  // namespace quennet::sim::detail
