// A real third-party TWS API client (@stoqey/ib from npm, installed by scripts/install-peers.sh)
// against the simulated gateway: what it decodes must be what the scenario holds.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/process.hpp"
#include "tws/decimal.hpp"
#include "tws_gateway.hpp"

namespace quennet::sim {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const fs::path kPeers = QUENNET_PEERS_DIR;
const fs::path kScript = QUENNET_SOURCE_DIR "/tests/peer/tws/stoqey_client.js";

double number(const std::string& decimal_text) { return tws::Decimal(decimal_text).value(); }

// The node executable on PATH (the process runner does not search PATH itself).
std::string node_path() {
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!rest.empty()) {
        auto colon = rest.find(':');
        fs::path candidate = fs::path(std::string(rest.substr(0, colon))) / "node";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return {};
}

class TwsStoqeyPeer : public ::testing::Test {
protected:
    void SetUp() override {
        node = node_path();
        ASSERT_FALSE(node.empty()) << "node is not on PATH";
        ASSERT_TRUE(fs::exists(kPeers / "node_modules/@stoqey/ib/package.json"))
            << "@stoqey/ib is missing under " << kPeers << ": run scripts/install-peers.sh";
        auto s = TwsScenario::from_file(QUENNET_SOURCE_DIR "/sim/scenarios/tws/demo.json");
        ASSERT_TRUE(s.has_value()) << s.error();
        scenario = *s;
        scenario.pnl_interval_ms = 100;
    }

    json run_peer(TwsGateway& gateway) {
        testing::ProcessOptions options;
        options.env["NODE_PATH"] = (kPeers / "node_modules").string();
        options.timeout = std::chrono::seconds(60);
        auto result = testing::run_process(
            {node, kScript.string(), std::to_string(gateway.port()), "9", "DU111111"}, options);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.exit_status, 0) << result.err << result.out;
        try {
            return json::parse(result.out);
        } catch (const json::exception& e) {
            ADD_FAILURE() << "peer output is not JSON: " << e.what() << "\n" << result.out << result.err;
            return json::object();
        }
    }

    TwsScenario scenario;
    std::string node;
};

TEST_F(TwsStoqeyPeer, DecodesEverythingTheScenarioHolds) {
    TwsGateway gateway(scenario);
    ASSERT_TRUE(gateway.start(0).has_value());
    json got = run_peer(gateway);
    ASSERT_TRUE(got.is_object());
    EXPECT_FALSE(got.contains("timedOut"));
    EXPECT_FALSE(got.contains("exception")) << got.value("exception", "");
    EXPECT_EQ(got["errors"], json::array());
    EXPECT_FALSE(got.contains("disconnected"));
    EXPECT_EQ(got["serverVersion"], 178);

    // Managed accounts.
    std::string accounts;
    for (const auto& a : scenario.accounts) accounts += (accounts.empty() ? "" : ",") + a;
    EXPECT_EQ(got["accounts"], accounts);

    // Positions, in order.
    ASSERT_EQ(got["positions"].size(), scenario.positions.size());
    for (std::size_t i = 0; i < scenario.positions.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& want = scenario.positions[i];
        const auto& p = got["positions"][i];
        EXPECT_EQ(p["account"], want.account);
        EXPECT_EQ(p["conId"], want.con_id);
        EXPECT_EQ(p["symbol"], want.symbol);
        EXPECT_EQ(p["pos"].get<double>(), number(want.position));
        EXPECT_EQ(p["avgCost"].get<double>(), want.avg_cost);
    }

    // Open orders and their statuses.
    ASSERT_EQ(got["openOrders"].size(), scenario.orders.size());
    ASSERT_EQ(got["orderStatuses"].size(), scenario.orders.size());
    for (std::size_t i = 0; i < scenario.orders.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& want = scenario.orders[i];
        const auto& o = got["openOrders"][i];
        EXPECT_EQ(o["orderId"], want.order_id);
        EXPECT_EQ(o["symbol"], want.symbol);
        EXPECT_EQ(o["conId"], want.con_id);
        EXPECT_EQ(o["action"], want.action);
        EXPECT_EQ(o["totalQuantity"].get<double>(), number(want.quantity));
        EXPECT_EQ(o["orderType"], want.order_type);
        if (want.lmt_price) {
            EXPECT_EQ(o["lmtPrice"].get<double>(), *want.lmt_price);
        } else {
            EXPECT_FALSE(o.contains("lmtPrice")) << "an unset limit price reads as unset";
        }
        EXPECT_EQ(o["auxPrice"].get<double>(), want.aux_price.value_or(0.0));
        EXPECT_EQ(o["tif"], want.tif);
        EXPECT_EQ(o["account"], want.account);
        EXPECT_EQ(o["permId"], want.perm_id);
        EXPECT_EQ(o["status"], want.status);
        const auto& s = got["orderStatuses"][i];
        EXPECT_EQ(s["orderId"], want.order_id);
        EXPECT_EQ(s["status"], want.status);
        EXPECT_EQ(s["filled"].get<double>(), number(want.filled));
        EXPECT_EQ(s["remaining"].get<double>(), number(want.remaining.empty() ? want.quantity : want.remaining));
        EXPECT_EQ(s["avgFillPrice"].get<double>(), want.avg_fill_price);
    }

    // Account summary: the rows of the requested tags (UnrealizedPnL through $LEDGER:ALL).
    const std::set<std::string> tags = {"AccountType", "NetLiquidation", "TotalCashValue", "BuyingPower",
                                        "UnrealizedPnL"};
    json expected_rows = json::array();
    for (const auto& r : scenario.account_summary) {
        if (tags.contains(r.tag)) {
            expected_rows.push_back({{"account", r.account}, {"tag", r.tag}, {"value", r.value}, {"currency", r.currency}});
        }
    }
    EXPECT_EQ(got["summary"], expected_rows);

    // The first P&L update of the account.
    const TwsPnl& pnl = scenario.pnl.front();
    EXPECT_EQ(got["pnl"]["daily"].get<double>(), *pnl.daily);
    EXPECT_EQ(got["pnl"]["unrealized"].get<double>(), *pnl.unrealized);
    EXPECT_EQ(got["pnl"]["realized"], "unset");

    // Symbol search for "AAP".
    json expected_symbols = json::array();
    for (const auto& s : scenario.symbols) {
        if (s.symbol.rfind("AAP", 0) != 0) continue;
        expected_symbols.push_back({{"conId", s.con_id}, {"symbol", s.symbol}, {"secType", s.sec_type},
                                    {"primaryExchange", s.primary_exchange}, {"currency", s.currency},
                                    {"derivativeSecTypes", s.derivative_sec_types}, {"description", s.description}});
    }
    EXPECT_EQ(got["symbols"], expected_symbols);

    // Contract details of AAPL.
    ASSERT_EQ(got["details"].size(), 1u);
    const auto& d = got["details"][0];
    const auto& c = *std::find_if(scenario.contracts.begin(), scenario.contracts.end(),
                                  [](const TwsContract& x) { return x.symbol == "AAPL"; });
    EXPECT_EQ(d["conId"], c.con_id);
    EXPECT_EQ(d["symbol"], c.symbol);
    EXPECT_EQ(d["exchange"], c.exchange);
    EXPECT_EQ(d["primaryExchange"], c.primary_exchange);
    EXPECT_EQ(d["currency"], c.currency);
    EXPECT_EQ(d["longName"], c.long_name);
    EXPECT_EQ(d["minTick"].get<double>(), c.min_tick);
    EXPECT_EQ(d["tradingHours"], c.trading_hours);
    EXPECT_EQ(d["stockType"], c.stock_type);
    EXPECT_EQ(d["secIdList"], json::array({{{"tag", c.sec_ids[0].first}, {"value", c.sec_ids[0].second}}}));

    // Market data. AAPL: bid, ask and last with their sizes, then bid, ask and last a cent up.
    const auto& md = scenario.market_data;
    auto data_of = [&md](const char* symbol) {
        return *std::find_if(md.begin(), md.end(), [&](const TwsMarketData& m) { return m.symbol == symbol; });
    };
    auto cents = [](double price, int n) { return std::round(price * 100.0 + n) / 100.0; };
    const TwsMarketData aapl = data_of("AAPL");
    const json live = json::array({{{"field", 1}, {"value", aapl.bid}},
                                   {{"field", 2}, {"value", aapl.ask}},
                                   {{"field", 4}, {"value", aapl.last}},
                                   {{"field", 1}, {"value", cents(aapl.bid, 1)}},
                                   {{"field", 2}, {"value", cents(aapl.ask, 1)}},
                                   {{"field", 4}, {"value", cents(aapl.last, 1)}}});
    const auto& prices = got["ticks"]["prices"]["7005"];
    ASSERT_GE(prices.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(prices[i], live[i]) << i;
    // The sizes that come with the prices, by size kind (this peer reports no bid size: it
    // skips the size of kind 0).
    std::map<int, double> sizes;
    for (const auto& t : got["ticks"]["sizes"]["7005"]) sizes.emplace(t["field"].get<int>(), t["size"].get<double>());
    EXPECT_EQ(sizes[3], number(aapl.ask_size));
    EXPECT_EQ(sizes[5], number(aapl.last_size));
    if (sizes.contains(0)) {
        EXPECT_EQ(sizes[0], number(aapl.bid_size));
    }
    // MSFT after the switch to delayed data: the delayed kinds, data type 3.
    const TwsMarketData msft = data_of("MSFT");
    const auto& delayed = got["ticks"]["prices"]["7006"];
    ASSERT_GE(delayed.size(), 3u);
    EXPECT_EQ(delayed[0], (json{{"field", 66}, {"value", msft.bid}}));
    EXPECT_EQ(delayed[1], (json{{"field", 67}, {"value", msft.ask}}));
    EXPECT_EQ(delayed[2], (json{{"field", 68}, {"value", msft.last}}));
    EXPECT_EQ(got["ticks"]["types"], (json{{"7005", 1}, {"7006", 3}}));
    // The delayed-data notice and TSLA's refusal, each naming its request.
    std::set<std::pair<int, int>> md_errors;
    for (const auto& e : got["marketDataErrors"]) md_errors.insert({e["reqId"].get<int>(), e["code"].get<int>()});
    EXPECT_TRUE(md_errors.contains({7007, 10168})) << got["marketDataErrors"].dump();
    bool delayed_notice = md_errors.contains({7006, 10167});
    for (const auto& i : got["infos"]) delayed_notice = delayed_notice || i["code"] == 10167;
    EXPECT_TRUE(delayed_notice) << got.dump();

    // What the peer sent was well-formed for the version: the gateway refused nothing.
    EXPECT_EQ(gateway.handshakes(), std::vector<std::string>{"v100..193"});
    std::set<int> seen;
    for (const auto& r : gateway.requests()) {
        EXPECT_EQ(r.problem, "") << "request " << r.message_id();
        seen.insert(r.message_id());
    }
    for (int id : {71, 17, 61, 64, 16, 62, 63, 92, 93, 81, 9, 1, 2, 59}) {
        EXPECT_TRUE(seen.contains(id)) << "request " << id;
    }
}

TEST_F(TwsStoqeyPeer, DuplicateClientIdEndsItsConnection) {
    scenario.faults.reject_client_ids = {9};
    TwsGateway gateway(scenario);
    ASSERT_TRUE(gateway.start(0).has_value());
    testing::ProcessOptions options;
    options.env["NODE_PATH"] = (kPeers / "node_modules").string();
    options.timeout = std::chrono::seconds(60);
    auto result = testing::run_process({node, kScript.string(), std::to_string(gateway.port()), "9"}, options);
    // The peer never gets its accounts: it reports the 326, then the disconnect.
    EXPECT_EQ(result.exit_status, 5) << result.out << result.err;
    auto got = json::parse(result.out, nullptr, false);
    ASSERT_FALSE(got.is_discarded()) << result.out << result.err;
    EXPECT_TRUE(got.value("disconnected", false));
    EXPECT_FALSE(got.contains("accounts"));
    bool saw_326 = false;
    for (const auto& e : got["errors"]) saw_326 = saw_326 || e["code"] == 326;
    for (const auto& e : got["infos"]) saw_326 = saw_326 || e["code"] == 326;
    EXPECT_TRUE(saw_326) << got.dump();
}

}  // namespace
}  // namespace quennet::sim
