// The simulated platform's order endpoints and the history request.

#include "trading.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

namespace quennet::sim::detail {
namespace {

using nlohmann::json;

const std::string kOrderCheck = "/api/prospectiveMetrics/orders/single";
const std::string kOrderSingle = "/api/orders/single";
const std::string kOrderCancel = "/api/orders/cancel";
const std::string kPositionClose = "/api/positions/close";
const std::string kHistory = "/api/orders/historyToOrders";

HttpAnswer bad_request(std::string message) { return error_answer(400, "BAD_REQUEST", std::move(message)); }
HttpAnswer not_allowed() { return error_answer(405, "METHOD_NOT_ALLOWED", "Method not allowed"); }

std::optional<std::int64_t> to_int64(std::string_view text) {
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return v;
}

// A checked single-order request.
struct OrderRequest {
    std::string account;
    std::string symbol;
    std::string side;
    std::string type;
    std::string tif;
    std::string request_id;
    std::string position_effect;
    double quantity = 0;  // signed: negative sells
    std::optional<double> limit_price;
};

// Reads and checks the payload the pre-check and the order endpoint share.
std::expected<OrderRequest, HttpAnswer> read_order(const SimRequest& r, const DxScenario& sc) {
    auto body = json::parse(r.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return std::unexpected(bad_request("Expected a JSON order"));
    auto text = [&](const json& obj, const char* key) -> std::optional<std::string> {
        auto it = obj.find(key);
        if (it == obj.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    OrderRequest o;
    auto account = text(body, "accountId");
    auto side = text(body, "orderSide");
    auto type = text(body, "orderType");
    auto tif = text(body, "timeInForce");
    auto request_id = text(body, "requestId");
    if (!account || !side || !type || !tif || !request_id)
        return std::unexpected(bad_request("accountId, orderSide, orderType, timeInForce and requestId are required"));
    if (!find_account(sc, *account))
        return std::unexpected(error_answer(400, "ACCOUNT_NOT_FOUND", fmt::format("Account {} not found", *account)));
    auto legs = body.find("legs");
    if (legs == body.end() || !legs->is_array() || legs->size() != 1 || !(*legs)[0].is_object())
        return std::unexpected(bad_request("Exactly one leg is supported"));
    const json& leg = (*legs)[0];
    auto symbol = text(leg, "symbol");
    if (!symbol) return std::unexpected(bad_request("The leg needs a symbol"));
    if (!find_instrument(sc, *symbol))
        return std::unexpected(error_answer(400, "INSTRUMENT_NOT_FOUND", fmt::format("Unknown symbol {}", *symbol)));
    if (*side != "BUY" && *side != "SELL") return std::unexpected(bad_request(fmt::format("Unknown side {}", *side)));
    static const std::vector<std::string> kTypes = {"MARKET", "LIMIT", "STOP", "STOP_LIMIT"};
    if (std::find(kTypes.begin(), kTypes.end(), *type) == kTypes.end())
        return std::unexpected(bad_request(fmt::format("Unknown order type {}", *type)));
    auto quantity = body.find("quantity");
    if (quantity == body.end() || !quantity->is_number() || quantity->get<double>() == 0)
        return std::unexpected(bad_request("The quantity must be a number other than zero"));
    o.quantity = quantity->get<double>();
    if ((*side == "SELL") != (o.quantity < 0))
        return std::unexpected(bad_request("The quantity's sign does not match the side"));
    if (auto price = body.find("limitPrice"); price != body.end()) {
        if (!price->is_number()) return std::unexpected(bad_request("The limit price must be a number"));
        o.limit_price = price->get<double>();
    }
    if ((*type == "LIMIT" || *type == "STOP_LIMIT") && !o.limit_price)
        return std::unexpected(bad_request(fmt::format("A {} order needs a limit price", *type)));
    o.account = *account;
    o.symbol = *symbol;
    o.side = *side;
    o.type = *type;
    o.tif = *tif;
    o.request_id = *request_id;
    o.position_effect = text(leg, "positionEffect").value_or("OPENING");
    return o;
}

// The symbol's mark price from the market data, or 0.
double mark_price(const DxScenario& sc, const std::string& symbol) {
    auto it = sc.market_data.find(symbol);
    if (it == sc.market_data.end() || !it->is_object()) return 0;
    auto quote = it->find("quote");
    if (quote == it->end() || !quote->is_object()) return 0;
    auto mark = quote->find("markPrice");
    return mark != quote->end() && mark->is_number() ? mark->get<double>() : 0;
}

json& account_orders(DxScenario& sc, const std::string& account) {
    json& list = sc.orders[account];
    if (!list.is_array()) list = json::array();
    return list;
}

// A new order as the stream reports it. Market orders fill at once at the mark price.
json new_order(const DxScenario& sc, const OrderRequest& o, std::int64_t id) {
    const double size = std::fabs(o.quantity);
    const bool market = o.type == "MARKET";
    const double fill = market ? (o.limit_price ? *o.limit_price : mark_price(sc, o.symbol)) : 0;
    json leg = {{"instrument", o.symbol},
                {"positionEffect", o.position_effect},
                {"legRatio", 1},
                {"quantity", size},
                {"filledQuantity", market ? size : 0.0},
                {"remainingQuantity", market ? 0.0 : size}};
    if (o.limit_price) leg["price"] = *o.limit_price;
    if (market) leg["averagePrice"] = fill;
    const std::int64_t now = now_ms();
    json order = {{"account", o.account},
                  {"orderId", id},
                  {"orderCode", fmt::format("SIM-{}", id)},
                  {"version", 1},
                  {"clientOrderId", o.request_id},
                  {"actionCode", "NEW"},
                  {"legCount", 1},
                  {"type", o.type},
                  {"instrument", o.symbol},
                  {"status", market ? "COMPLETED" : "WORKING"},
                  {"finalStatus", market},
                  {"side", o.side},
                  {"tif", o.tif},
                  {"legs", json::array({leg})},
                  {"orderChainId", id},
                  {"quantity", o.quantity},
                  {"filledQuantity", market ? size : 0.0},
                  {"remainingQuantity", market ? 0.0 : size},
                  {"createdTime", now},
                  {"modifiedTime", now}};
    if (o.limit_price) order["limitPrice"] = *o.limit_price;
    if (market) {
        order["averagePrice"] = fill;
        order["lastFillTime"] = now;
    }
    return order;
}

// The account's whole order list on the stream, `delay` after the answer.
void push_orders(HttpAnswer& a, const DxScenario& sc, const std::string& account) {
    auto it = sc.orders.find(account);
    a.push_payloads.push_back(Platform::envelope("ORDERS", account_value(sc, account),
                                                 it == sc.orders.end() ? json::array() : it->second));
    a.push_delay = sc.push_delay;
}

// What the order is worth: |quantity| x its limit price, else the mark price.
double order_value(const DxScenario& sc, const OrderRequest& o) {
    return std::fabs(o.quantity) * (o.limit_price ? *o.limit_price : mark_price(sc, o.symbol));
}

// The refusal a closed market gives every order and position close.
std::optional<HttpAnswer> market_closed(const DxScenario& sc, std::string_view symbol) {
    if (sc.market_open) return std::nullopt;
    return error_answer(400, "MARKET_CLOSED", fmt::format("The market is closed for {}", symbol));
}

// The answer of an accepted order or position close: these ids, or none when the scenario says so.
HttpAnswer accepted(const DxScenario& sc, json ids) {
    return json_answer(200, sc.order_answer_ids ? std::move(ids) : json{{"status", "RECEIVED"}});
}

HttpAnswer order_check(const SimRequest& r, DxScenario& sc) {
    auto o = read_order(r, sc);
    if (!o) return std::move(o.error());
    const double margin = order_value(sc, *o) * 0.5;
    json metrics = {{"initialMarginChange", margin}, {"commission", 0.0}};
    if (sc.buying_power) metrics["buyingPower"] = *sc.buying_power;
    return json_answer(200, json{{"accountId", o->account}, {"requestId", o->request_id}, {"metrics", metrics}});
}

HttpAnswer place_order(const SimRequest& r, DxScenario& sc, TradingCounters& counters) {
    auto o = read_order(r, sc);
    if (!o) return std::move(o.error());
    if (auto closed = market_closed(sc, o->symbol)) return std::move(*closed);
    if (const double value = order_value(sc, *o);
        sc.buying_power && o->position_effect != "CLOSING" && value > *sc.buying_power)
        return error_answer(400, "INSUFFICIENT_BUYING_POWER",
                            fmt::format("Insufficient buying power: the order needs {:.2f} and {:.2f} is available",
                                        value, *sc.buying_power));
    const std::int64_t id = 700000 + ++counters.orders;
    json order = new_order(sc, *o, id);
    const std::string status = order["status"];
    account_orders(sc, o->account).push_back(std::move(order));
    auto a = accepted(sc, json{{"orderId", id}, {"orderChainId", id}, {"requestId", o->request_id},
                               {"status", status}});
    push_orders(a, sc, o->account);
    return a;
}

HttpAnswer cancel_order(const SimRequest& r, DxScenario& sc) {
    const std::string account = r.query_param("accountId").value_or("");
    const std::string chain = r.query_param("orderChainId").value_or("");
    if (!find_account(sc, account))
        return error_answer(400, "ACCOUNT_NOT_FOUND", fmt::format("Account {} not found", account));
    json& orders = account_orders(sc, account);
    auto it = std::find_if(orders.begin(), orders.end(), [&](const json& o) {
        auto id = o.contains("orderChainId") ? o["orderChainId"] : o.value("orderId", json());
        return !chain.empty() && id_text(id) == chain;
    });
    if (it == orders.end())
        return error_answer(404, "ORDER_NOT_FOUND", fmt::format("Order chain {} not found", chain));
    if (it->value("finalStatus", false))
        return error_answer(409, "ORDER_FINAL", fmt::format("Order chain {} is already final", chain));
    (*it)["status"] = "CANCELED";
    (*it)["finalStatus"] = true;
    (*it)["actionCode"] = "CANCEL";
    (*it)["version"] = it->value("version", 1) + 1;
    (*it)["modifiedTime"] = now_ms();
    auto a = json_answer(200, json{{"orderChainId", chain}, {"status", "CANCELED"}});
    push_orders(a, sc, account);
    return a;
}

HttpAnswer close_position(const SimRequest& r, DxScenario& sc, TradingCounters& counters) {
    auto body = json::parse(r.body, nullptr, false);
    if (body.is_discarded() || !body.is_object() || !body.contains("positionKey") ||
        !body["positionKey"].is_object() || !body.value("requestId", json()).is_string())
        return bad_request("Expected {\"positionKey\":{...},\"requestId\":...}");
    const json& key = body["positionKey"];
    const std::string account = key.contains("accountId") ? id_text(key["accountId"]) : sc.current_account;
    const std::string code = key.value("positionCode", json()).is_string() ? key["positionCode"].get<std::string>() : "";
    if (!find_account(sc, account))
        return error_answer(400, "ACCOUNT_NOT_FOUND", fmt::format("Account {} not found", account));
    json& positions = sc.positions[account];
    if (!positions.is_array()) positions = json::array();
    auto it = std::find_if(positions.begin(), positions.end(), [&](const json& p) {
        auto k = p.find("positionKey");
        return k != p.end() && k->is_object() && k->value("positionCode", json()) == code;
    });
    if (it == positions.end())
        return error_answer(404, "POSITION_NOT_FOUND", fmt::format("Position {} not found", code));
    const double size = it->value("quantity", 0.0);
    std::string symbol = it->value("symbol", json()).is_string() ? (*it)["symbol"].get<std::string>() : code;
    if (key.value("symbol", json()).is_string()) symbol = key["symbol"].get<std::string>();
    if (auto closed = market_closed(sc, symbol)) return std::move(*closed);
    OrderRequest o{account, symbol, size > 0 ? "SELL" : "BUY", "MARKET", "DAY",
                   body["requestId"].get<std::string>(), "CLOSING", -size, std::nullopt};
    const std::int64_t id = 700000 + ++counters.orders;
    account_orders(sc, account).push_back(new_order(sc, o, id));
    positions.erase(it);
    auto a = accepted(sc, json{{"orderId", id}, {"requestId", o.request_id}});
    push_orders(a, sc, account);
    a.push_payloads.push_back(Platform::envelope("POSITIONS", account_value(sc, account), positions));
    return a;
}

// The day's orders of the current account: the history first, then the current orders, in
// messages of `history_chunk` orders.
HttpAnswer order_history(const SimRequest& r, DxScenario& sc) {
    auto from = to_int64(r.query_param("from").value_or(""));
    auto to = to_int64(r.query_param("to").value_or(""));
    if (!from || !to) return bad_request("from and to must be whole numbers");
    HttpAnswer a;
    if (sc.current_account.empty()) return a;
    json orders = json::array();
    auto in_range = [&](const json& o) {
        auto t = o.find("createdTime");
        if (t == o.end() || !t->is_number()) return true;
        const double v = t->get<double>();
        return v >= static_cast<double>(*from) && v <= static_cast<double>(*to);
    };
    for (const auto* source : {&sc.order_history, &sc.orders}) {
        auto it = source->find(sc.current_account);
        if (it == source->end()) continue;
        for (const json& o : it->second)
            if (in_range(o)) orders.push_back(o);
    }
    const json account = account_value(sc, sc.current_account);
    const std::size_t chunk = sc.history_chunk == 0 ? std::max<std::size_t>(orders.size(), 1) : sc.history_chunk;
    std::size_t at = 0;
    do {
        json part = json::array();
        for (std::size_t i = at; i < std::min(orders.size(), at + chunk); ++i) part.push_back(orders[i]);
        a.push_payloads.push_back(Platform::envelope("ORDERS", account, part));
        at += chunk;
    } while (at < orders.size());
    a.push_delay = sc.push_delay;
    return a;
}

}  // namespace

json account_value(const DxScenario& sc, const std::string& id) {
    if (id.empty()) return nullptr;
    if (const json* acc = find_account(sc, id)) return acc->at("id");
    return id;
}

const json* find_account(const DxScenario& sc, const std::string& id) {
    for (const json& acc : sc.accounts)
        if (id_text(acc.at("id")) == id) return &acc;
    return nullptr;
}

const json* find_instrument(const DxScenario& sc, std::string_view symbol) {
    for (const json& inst : sc.instruments)
        if (inst.is_object() && inst.value("symbol", json()) == symbol) return &inst;
    return nullptr;
}

std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::optional<HttpAnswer> trading_answer(const SimRequest& r, DxScenario& sc, TradingCounters& counters) {
    const std::string& p = r.path;
    if (p == kOrderCheck) return r.method == "POST" ? order_check(r, sc) : not_allowed();
    if (p == kOrderSingle) return r.method == "POST" ? place_order(r, sc, counters) : not_allowed();
    if (p == kOrderCancel) return r.method == "DELETE" ? cancel_order(r, sc) : not_allowed();
    if (p == kPositionClose) return r.method == "POST" ? close_position(r, sc, counters) : not_allowed();
    if (p == kHistory) return r.method == "POST" ? order_history(r, sc) : not_allowed();
    if (auto a = market_answer(r, sc)) return a;
    return short_locate_answer(r, sc, counters);
}

}  // namespace quennet::sim::detail
