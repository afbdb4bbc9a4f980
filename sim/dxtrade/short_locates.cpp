// The simulated platform's short-locate endpoints. An issued request goes out on the stream as a
// pending SHORT_LOCATE_ORDER, then as a SHORT_LOCATE_QUOTE with the offer and the SHORT_LOCATE_ORDER
// carrying it; accepting fills it (SHORT_LOCATE_ORDER and SHORT_LOCATE_STATUS "FILLED"); declining
// withdraws it (SHORT_LOCATE_STATUS "DECLINED").

#include "trading.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

namespace quennet::sim::detail {
namespace {

using nlohmann::json;

constexpr std::int64_t kOfferLifetimeMs = 60000;

std::optional<std::int64_t> to_int64(std::string_view text) {
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return v;
}

json& locate_orders(DxScenario& sc) {
    if (!sc.short_locate_orders.is_array()) sc.short_locate_orders = json::array();
    return sc.short_locate_orders;
}

json::iterator find_locate(DxScenario& sc, const std::string& id) {
    json& list = locate_orders(sc);
    return std::find_if(list.begin(), list.end(),
                        [&](const json& o) { return !id.empty() && id_text(o.value("orderId", json())) == id; });
}

std::string provider(const DxScenario& sc) {
    for (const json& d : sc.short_locate_destinations)
        if (d.is_string()) return d.get<std::string>();
    return "LOCATE";
}

void push(HttpAnswer& a, const DxScenario& sc, const std::string& account, std::string_view type, json body) {
    a.push_payloads.push_back(Platform::envelope(type, account_value(sc, account), body));
    a.push_delay = sc.push_delay;
}

HttpAnswer issue(const SimRequest& r, DxScenario& sc, TradingCounters& counters) {
    const std::string account = r.query_param("accountId").value_or("");
    const std::string symbol = r.query_param("symbol").value_or("");
    const auto quantity = to_int64(r.query_param("quantity").value_or(""));
    const json* acc = find_account(sc, account);
    if (!acc) return error_answer(400, "ACCOUNT_NOT_FOUND", fmt::format("Account {} not found", account));
    if (symbol.empty()) return error_answer(400, "BAD_REQUEST", "A symbol is required");
    if (!quantity || *quantity <= 0)
        return error_answer(400, "INVALID_QUANTITY", "The quantity must be a whole number above zero");

    const std::int64_t id = 880000 + ++counters.locates;
    const std::int64_t now = now_ms();
    const double rate = sc.short_locate_rate;
    const double total = static_cast<double>(*quantity) * rate;
    json code = acc->value("accountCode", json(""));
    json order = {{"orderId", id},
                  {"accountId", account},
                  {"accountCode", code.is_string() ? code : json("")},
                  {"createdTime", now},
                  {"state", "PRICE_INQUIRED"},
                  {"symbol", symbol},
                  {"requestedQuantity", *quantity},
                  {"offerQuantity", 0},
                  {"filledQuantity", 0},
                  {"offerPrice", 0.0},
                  {"fillPrice", 0.0},
                  {"totalPrice", 0.0},
                  {"provider", provider(sc)},
                  {"expiresIn", 0}};
    auto a = json_answer(200, json{{"orderId", id}, {"state", "PRICE_INQUIRED"}});
    push(a, sc, account, "SHORT_LOCATE_ORDER", json::array({order}));
    push(a, sc, account, "SHORT_LOCATE_QUOTE",
         json{{"id", std::to_string(id)},
              {"symbol", symbol},
              {"requestedQuantity", *quantity},
              {"availableQuantity", *quantity},
              {"ratePerShare", rate},
              {"totalCost", total},
              {"destination", order["provider"]},
              {"expirationTime", now + kOfferLifetimeMs},
              {"createdTime", now},
              {"status", "QUOTED"}});
    order["state"] = "LOCATE_OFFER_RECEIVED";
    order["offerQuantity"] = *quantity;
    order["offerPrice"] = rate;
    order["totalPrice"] = total;
    order["expiresIn"] = now + kOfferLifetimeMs;
    push(a, sc, account, "SHORT_LOCATE_ORDER", json::array({order}));
    locate_orders(sc).push_back(std::move(order));
    return a;
}

HttpAnswer accept(const SimRequest& r, DxScenario& sc) {
    const std::string account = r.query_param("accountId").value_or("");
    const std::string id = r.query_param("shortLocateOrderId").value_or("");
    if (!find_account(sc, account))
        return error_answer(400, "ACCOUNT_NOT_FOUND", fmt::format("Account {} not found", account));
    auto it = find_locate(sc, id);
    if (it == locate_orders(sc).end())
        return error_answer(404, "LOCATE_NOT_FOUND", fmt::format("Short locate {} not found", id));
    if (it->value("state", json()) != "LOCATE_OFFER_RECEIVED")
        return error_answer(409, "NO_OPEN_OFFER", fmt::format("Short locate {} has no open offer", id));
    (*it)["state"] = "LOCATE_FILLED";
    (*it)["filledQuantity"] = it->value("offerQuantity", json(0));
    (*it)["fillPrice"] = it->value("offerPrice", json(0.0));
    auto a = json_answer(200, json::object());
    push(a, sc, account, "SHORT_LOCATE_ORDER", json::array({*it}));
    push(a, sc, account, "SHORT_LOCATE_STATUS", json{{"id", id}, {"status", "FILLED"}});
    return a;
}

HttpAnswer decline(const SimRequest& r, DxScenario& sc) {
    const std::string account = r.query_param("accountId").value_or("");
    const std::string id = r.query_param("locateId").value_or("");
    if (!find_account(sc, account))
        return error_answer(400, "ACCOUNT_NOT_FOUND", fmt::format("Account {} not found", account));
    auto it = find_locate(sc, id);
    if (it == locate_orders(sc).end())
        return error_answer(404, "LOCATE_NOT_FOUND", fmt::format("Short locate {} not found", id));
    const json state = it->value("state", json());
    if (state != "LOCATE_OFFER_RECEIVED" && state != "PRICE_INQUIRED")
        return error_answer(409, "NO_OPEN_OFFER", fmt::format("Short locate {} has no open offer", id));
    json symbol = it->value("symbol", json(""));
    locate_orders(sc).erase(it);
    auto a = json_answer(200, json::object());
    push(a, sc, account, "SHORT_LOCATE_STATUS", json{{"id", id}, {"symbol", symbol}, {"status", "DECLINED"}});
    return a;
}

}  // namespace

std::optional<HttpAnswer> short_locate_answer(const SimRequest& r, DxScenario& sc, TradingCounters& counters) {
    const std::string& p = r.path;
    if (p != "/api/shortlocate/issue" && p != "/api/shortlocate/accept" && p != "/api/shortlocate/decline")
        return std::nullopt;
    if (r.method != "POST") return error_answer(405, "METHOD_NOT_ALLOWED", "Method not allowed");
    if (p == "/api/shortlocate/issue") return issue(r, sc, counters);
    if (p == "/api/shortlocate/accept") return accept(r, sc);
    return decline(r, sc);
}

}  // namespace quennet::sim::detail
