#include "burst.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <random>
#include <set>
#include <string_view>

#include <fmt/format.h>

#include "framing.hpp"
#include "platform.hpp"

namespace quennet::bench {
namespace {

using json = nlohmann::json;

// Deterministic draws from one seeded engine (only the raw engine output is used, so the bytes
// do not depend on the standard library's distributions).
class Draw {
public:
    explicit Draw(std::uint64_t seed) : engine_(seed) {}

    // Uniform in [lo, hi].
    std::int64_t between(std::int64_t lo, std::int64_t hi) {
        const auto span = static_cast<std::uint64_t>(hi - lo) + 1;
        return lo + static_cast<std::int64_t>(engine_() % span);
    }
    bool chance(int percent) { return between(1, 100) <= percent; }
    template <class T, std::size_t N>
    const T& pick(const std::array<T, N>& items) {
        return items[static_cast<std::size_t>(between(0, static_cast<std::int64_t>(N) - 1))];
    }
    // A price in cents between lo and hi, as the platform writes it (two decimals at most).
    double price(double lo, double hi) {
        const auto cents = between(static_cast<std::int64_t>(lo * 100), static_cast<std::int64_t>(hi * 100));
        return static_cast<double>(cents) / 100.0;
    }

private:
    std::mt19937_64 engine_;
};

constexpr std::int64_t kSecondAccount = 4718204;
constexpr std::int64_t kLiveAccount = 5120077;
constexpr std::int64_t kBaseTime = 1765890000000;  // milliseconds since 1970, a trading morning
constexpr std::int64_t kFirstInstrumentId = 30001;

constexpr std::array<std::string_view, 12> kNameWords{
    "Atlantic", "Northern", "Pacific", "Summit", "Vertex", "Harbor",
    "Granite", "Meridian", "Cobalt", "Silver", "Keystone", "Pioneer"};
constexpr std::array<std::string_view, 8> kNameKinds{
    "Holdings", "Industries", "Technologies", "Energy", "Financial", "Pharmaceuticals", "Logistics", "Materials"};
// A few descriptions carry the texts that make framing interesting: '|', accents, €, an emoji.
constexpr std::array<std::string_view, 5> kAwkwardSuffixes{
    " | Class A", " (Société Générale – ADR)", " €-denominated notes", " Crédit Agricole", " 🚀 Growth ETF"};
constexpr std::array<std::string_view, 3> kExchanges{"XNAS", "XNYS", "ARCX"};
constexpr std::array<std::string_view, 4> kOrderTypes{"LIMIT", "LIMIT", "STOP", "STOP_LIMIT"};
constexpr std::array<std::string_view, 3> kStatuses{"WORKING", "WORKING", "PARTIALLY_FILLED"};
constexpr std::array<std::string_view, 3> kTifs{"DAY", "GTC", "GTD"};

std::string ticker(Draw& d) {
    const auto len = d.between(2, 5);
    std::string s;
    for (std::int64_t i = 0; i < len; ++i) s += static_cast<char>('A' + d.between(0, 25));
    if (d.chance(5)) s += ".B";
    return s;
}

json instrument(Draw& d, std::int64_t id, const std::string& symbol) {
    std::string description = fmt::format("{} {} {}", d.pick(kNameWords), d.pick(kNameKinds), "Common Stock");
    if (d.chance(4)) description += d.pick(kAwkwardSuffixes);
    return {{"id", id},
            {"symbol", symbol},
            {"description", description},
            {"type", "STOCK"},
            {"subtype", d.chance(90) ? "COMMON" : "ETF"},
            {"currency", "USD"},
            {"currencyPrecision", 2},
            {"precision", 2},
            {"pipsSize", 0.01},
            {"quantityIncrement", 1},
            {"quantityPrecision", 0},
            {"priceIncrement", 0.01},
            {"lotSize", 1},
            {"multiplier", 1},
            {"open", true},
            {"tradingHours", "09:30-16:00 America/New_York"},
            {"additionalFields", {{"exchange", d.pick(kExchanges)}}}};
}

json position(Draw& d, int k, std::int64_t instrument_id, const std::string& symbol, bool with_symbol) {
    const auto quantity = d.between(1, 500) * (d.chance(15) ? -1 : 1);
    const double basis = d.price(5, 900);
    const double cost = std::round(basis * static_cast<double>(quantity) * 100.0) / 100.0;
    const auto opened = kBaseTime - d.between(0, 90LL * 24 * 3600 * 1000);
    json p = {{"uid", fmt::format("P-{}", 880000 + k)},
              {"accountId", std::to_string(kCurrentAccount)},
              {"positionKey", {{"instrumentId", instrument_id}, {"positionCode", symbol}}},
              {"quantity", quantity},
              {"cost", cost},
              {"costBasis", basis},
              {"openCost", cost},
              {"marginRate", quantity < 0 ? 0.5 : 0.25},
              {"time", opened},
              {"modifiedTime", opened + d.between(0, 3600000)},
              {"userLogin", "bench.user"},
              {"takeProfit", nullptr},
              {"stopLoss", nullptr}};
    if (with_symbol) p["symbol"] = symbol;
    return p;
}

json order(Draw& d, int k, std::int64_t instrument_id, const std::string& symbol) {
    const auto id = 771000000 + k;
    const auto quantity = d.between(1, 1000);
    const bool sell = d.chance(40);
    const std::string type(d.pick(kOrderTypes));
    const std::string status(d.pick(kStatuses));
    const double price = d.price(5, 900);
    const auto filled = status == "PARTIALLY_FILLED" ? d.between(1, quantity) : 0;
    const auto created = kBaseTime + d.between(0, 6LL * 3600 * 1000);
    const auto modified = created + d.between(0, 600000);
    json leg = {{"instrument", symbol},
                {"positionEffect", sell && d.chance(50) ? "CLOSING" : "OPENING"},
                {"price", price},
                {"legRatio", 1},
                {"quantity", quantity},
                {"filledQuantity", filled},
                {"remainingQuantity", quantity - filled},
                {"averagePrice", filled > 0 ? json(price) : json(nullptr)}};
    json o = {{"orderId", d.chance(30) ? json(std::to_string(id)) : json(id)},
              {"orderCode", fmt::format("OTR-{}", id)},
              {"version", d.between(1, 4)},
              {"clientOrderId", fmt::format("c-{:06x}", d.between(0, 0xffffff))},
              {"actionCode", d.chance(80) ? "NEW" : "MODIFY"},
              {"legCount", 1},
              {"type", type},
              {"status", status},
              {"finalStatus", false},
              {"legs", json::array({leg})},
              {"orderChainId", id},
              {"filledQuantity", filled},
              {"remainingQuantity", quantity - filled},
              {"createdTime", created},
              {"modifiedTime", modified}};
    // The platform names the instrument either directly or through an `instruments` object, and
    // gives the side and time in force either explicitly or through the quantity's sign.
    if (d.chance(70)) {
        o["instrument"] = symbol;
    } else {
        o["instruments"] = {{symbol, {{"id", instrument_id}}}};
    }
    if (d.chance(60)) {
        o["side"] = sell ? "SELL" : "BUY";
        o["quantity"] = quantity;
        o["tif"] = d.pick(kTifs);
    } else {
        o["quantity"] = sell ? -quantity : quantity;
        o["timeInForce"] = d.pick(kTifs);
    }
    if (type != "STOP") o["limitPrice"] = price;
    if (filled > 0) {
        o["averagePrice"] = price;
        o["lastFillTime"] = modified;
    }
    return o;
}

json quote_record(Draw& d, const std::string& symbol, std::int64_t time) {
    const double bid = d.price(5, 900);
    const double ask = std::round((bid + static_cast<double>(d.between(1, 20)) / 100.0) * 100.0) / 100.0;
    return {{"symbol", symbol},
            {"bid", bid},
            {"ask", ask},
            {"markPrice", std::round((bid + ask) * 50.0) / 100.0},
            {"date", time}};
}

// Splits `total` records into envelopes of 1 to `most` records each.
template <class Make>
void batched(Draw& d, json& extra, std::string_view type, int total, int most, Make make) {
    int made = 0;
    while (made < total) {
        const int n = static_cast<int>(std::min<std::int64_t>(d.between(1, most), total - made));
        json body = json::array();
        for (int i = 0; i < n; ++i) body.push_back(make(made + i));
        extra.push_back({{"type", type}, {"accountId", nullptr}, {"body", std::move(body)}});
        made += n;
    }
}

}  // namespace

json make_scenario(const BurstSpec& spec) {
    Draw d(spec.seed);

    // Symbols: one per instrument id; positions and orders also use ids beyond the instrument list
    // (instruments the client has not been sent).
    const int symbol_count = std::max({spec.instruments, spec.positions, 1});
    std::vector<std::string> symbols;
    std::set<std::string> taken;
    while (static_cast<int>(symbols.size()) < symbol_count) {
        std::string s = ticker(d);
        if (taken.insert(s).second) symbols.push_back(std::move(s));
    }

    json doc;
    doc["description"] = fmt::format(
        "Generated benchmark burst (seed {}): {} orders, {} positions, {} instruments, {} quotes.", spec.seed,
        spec.orders, spec.positions, spec.instruments, spec.quotes);
    doc["credentials"] = {{"username", spec.username}, {"password", spec.password}};
    const json accounts = json::array({
        {{"id", kCurrentAccount}, {"accountCode", "OTR-P-104552"}, {"paperMoney", true}, {"cashType", "MARGIN"},
         {"tradeAssetTypes", {"STOCK", "OPTION"}}, {"currency", "USD"}},
        {{"id", kSecondAccount}, {"accountCode", "OTR-P-104553"}, {"paperMoney", true}, {"cashType", "CASH"},
         {"tradeAssetTypes", {"STOCK"}}, {"currency", "USD"}},
        {{"id", kLiveAccount}, {"accountCode", "OTR-L-200117"}, {"paperMoney", false}, {"cashType", "MARGIN"},
         {"tradeAssetTypes", {"STOCK", "OPTION"}}, {"currency", "USD"}},
    });
    doc["accounts"] = accounts;
    doc["current_account"] = kCurrentAccount;

    json metrics = json::object();
    for (const json& a : accounts) {
        const double equity = d.price(10000, 500000);
        metrics[std::to_string(a["id"].get<std::int64_t>())] = {
            {"availableFunds", d.price(1000, equity)}, {"openPl", d.price(-5000, 5000)}, {"equity", equity},
            {"initialMargin", d.price(0, 50000)},      {"maintenanceMargin", d.price(0, 40000)},
            {"netLiquidation", equity},                {"cashWithoutLoan", d.price(0, equity)},
            {"stockBuyingPower", d.price(0, 4 * equity)}, {"settledFunds", d.price(0, equity)},
            {"dayClosedPl", d.price(-2000, 2000)},     {"dayNetPl", d.price(-3000, 3000)},
            {"dayOpenPl", d.price(-3000, 3000)}};
    }
    doc["metrics"] = std::move(metrics);

    json instruments = json::array();
    for (int i = 0; i < spec.instruments; ++i)
        instruments.push_back(instrument(d, kFirstInstrumentId + i, symbols[static_cast<std::size_t>(i)]));
    doc["instruments"] = std::move(instruments);

    // One position per symbol; one in five leaves its symbol to the instrument list.
    json positions = json::array();
    for (int k = 0; k < spec.positions; ++k) {
        positions.push_back(
            position(d, k, kFirstInstrumentId + k, symbols[static_cast<std::size_t>(k)], !d.chance(20)));
    }
    doc["positions"] = {{std::to_string(kCurrentAccount), std::move(positions)}};

    json orders = json::array();
    for (int k = 0; k < spec.orders; ++k) {
        const auto s = static_cast<std::size_t>(d.between(0, symbol_count - 1));
        orders.push_back(order(d, k, kFirstInstrumentId + static_cast<std::int64_t>(s), symbols[s]));
    }
    doc["orders"] = {{std::to_string(kCurrentAccount), std::move(orders)}};

    json settings = json::object();
    settings["THEME"] = "dark";
    settings[fmt::format("DEFAULT_ORDER_ROUTE_{} STOCK", kCurrentAccount)] = "ZAZO_SMART";
    for (int i = 2; i < spec.user_settings; ++i)
        settings[fmt::format("WORKSPACE_LAYOUT_{:03}", i)] = fmt::format("panel-{}:{}x{}", i, 300 + i, 200 + i);
    doc["user_settings"] = std::move(settings);
    doc["default_routes"] = {
        {std::to_string(kCurrentAccount), {{"STOCK", "ZAZO_SMART"}, {"OPTION", "ZAZO_OPT"}}},
        {std::to_string(kSecondAccount), {{"STOCK", "SMART"}}},
    };

    json locates = json::array();
    for (int i = 0; i < spec.short_locates; ++i) {
        const auto& symbol = symbols[static_cast<std::size_t>(d.between(0, symbol_count - 1))];
        const auto qty = d.between(1, 50) * 100;
        const double rate = d.price(0.01, 0.2);
        locates.push_back({{"orderId", 66000 + i},
                           {"accountId", std::to_string(kCurrentAccount)},
                           {"accountCode", "OTR-P-104552"},
                           {"createdTime", kBaseTime + d.between(0, 3600000)},
                           {"state", d.chance(70) ? "LOCATE_OFFER_RECEIVED" : "LOCATE_FILLED"},
                           {"symbol", symbol},
                           {"requestedQuantity", qty},
                           {"offerQuantity", qty},
                           {"filledQuantity", 0},
                           {"offerPrice", rate},
                           {"fillPrice", 0},
                           {"totalPrice", std::round(rate * static_cast<double>(qty) * 100.0) / 100.0},
                           {"provider", d.chance(50) ? "LOCATE_A" : "LOCATE_B"},
                           {"expiresIn", kBaseTime + 4 * 3600000}});
    }
    doc["short_locate"] = {{"destinations", {"LOCATE_A", "LOCATE_B"}}, {"orders", std::move(locates)}};

    // The instrument list first, so positions without a symbol find theirs.
    doc["burst_order"] = {"ACCOUNTS", "ACCOUNT_METRICS", "INSTRUMENTS", "POSITIONS", "ORDERS", "USER_SETTINGS",
                          "ZAZO_DEFAULT_BROKERAGE_ROUTING", "SHORT_LOCATE_DESTINATIONS", "SHORT_LOCATE_ORDER"};

    // Market data of the subscribed instruments after the account data.
    json extra = json::array();
    const int quoted = std::max(spec.instruments, 1);
    std::int64_t clock = kBaseTime + 7LL * 3600 * 1000;
    auto symbol_of = [&](int) -> const std::string& {
        return symbols[static_cast<std::size_t>(d.between(0, quoted - 1))];
    };
    batched(d, extra, "QUOTE", spec.quotes, 8, [&](int i) {
        clock += d.between(0, 5);
        return quote_record(d, symbol_of(i), clock);
    });
    batched(d, extra, "TRADE", spec.trades, 4, [&](int i) {
        clock += d.between(0, 5);
        return json{{"symbol", symbol_of(i)}, {"last", d.price(5, 900)}, {"volume", d.between(1000, 5000000)},
                    {"quantity", d.between(1, 500)}, {"time", clock}, {"lastDirection", d.between(-1, 1)}};
    });
    batched(d, extra, "SUMMARY", spec.summaries, 4, [&](int i) {
        const double open = d.price(5, 900);
        return json{{"symbol", symbol_of(i)},        {"dayHigh", open + 3.5},          {"dayLow", open - 2.25},
                    {"dayOpen", open},               {"dayClosePrice", open + 0.75},   {"prevDayClose", open - 0.5},
                    {"openInterest", d.between(0, 90000)}, {"quantity", d.between(0, 900000)}};
    });
    doc["extra_burst"] = std::move(extra);
    return doc;
}

FramedBurst framed_burst(const json& scenario, const sim::StreamFraming& framing) {
    if (framing.handshake_with_burst) {
        fmt::print(stderr, "framed_burst: a handshake sharing the first burst frame is not modelled\n");
        std::abort();
    }
    auto parsed = sim::DxScenario::from_json(scenario);
    if (!parsed) {
        fmt::print(stderr, "generated scenario refused by the simulator: {}\n", parsed.error());
        std::abort();
    }
    sim::detail::Platform platform(std::move(*parsed), sim::DxSimOptions{.require_session_for_stream = false});
    platform.set_framing(framing);
    sim::SimRequest upgrade;
    upgrade.method = "GET";
    upgrade.path = "/client/connector";
    upgrade.query =
        "X-Atmosphere-tracking-id=0&X-Atmosphere-Framework=2.3.2-javascript&X-Atmosphere-Transport=websocket"
        "&X-Atmosphere-TrackMessageSize=true&X-atmo-protocol=true";
    upgrade.target = upgrade.path + "?" + upgrade.query;
    upgrade.websocket = true;
    sim::detail::StreamPlan plan = platform.open_stream(std::move(upgrade));
    if (plan.reject || !plan.handshake) {
        fmt::print(stderr, "the simulator did not open the stream\n");
        std::abort();
    }

    // As the server plans its batches without a burst interval: the handshake alone in its own
    // frame, then the burst framed in one batch.
    FramedBurst out;
    out.tracking_id = plan.tracking_id;
    out.handshake = *plan.handshake;
    out.frames.push_back(framing.handshake_framed ? sim::detail::frame_unit(out.handshake) : out.handshake);
    for (std::string& f : sim::detail::build_frames(plan.burst, framing)) out.frames.push_back(std::move(f));
    out.texts = std::move(plan.burst);
    for (const std::string& t : out.texts) out.text_bytes += t.size();
    for (const std::string& f : out.frames) out.frame_bytes += f.size();
    return out;
}

}  // namespace quennet::bench
