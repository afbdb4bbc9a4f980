// The real quennet-cli's order commands (buy, sell, close, cancel) with broker_type = "ibkr"
// against the TWS gateway simulator: what reaches the gateway (read back from its record of
// every request), the result line and exit status, the guards that refuse before anything is
// sent, rejections by the gateway, a connection lost right after the order left, and the JSON
// documents of each outcome checked against the schema.
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/json_schema.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/text_file.hpp"
#include "tws_gateway.hpp"

namespace quennet {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::lines_of;
using testing::ProcessResult;
using testing::schema_problems;

constexpr int kPlaceOrder = 3;
constexpr int kCancelOrder = 4;
constexpr const char* kPaper = "DU111111";
constexpr const char* kPreviewLine = "Preview only: nothing was sent. Add --submit to send it.";
const std::string kConnecting = "Connecting to ibkr-gateway...\n";
const std::string kUnknownTail = ". Check quennet-cli orders before sending it again.";
const std::string kConfigured = fmt::format("[account]\nid = \"{}\"\n", kPaper);

sim::TwsPosition position(std::string symbol, int con_id, std::string size, std::string sec_type = "STK",
                          std::string currency = "USD") {
    sim::TwsPosition p;
    p.account = kPaper;
    p.con_id = con_id;
    p.symbol = std::move(symbol);
    p.sec_type = std::move(sec_type);
    p.currency = std::move(currency);
    p.exchange = "NASDAQ";
    p.position = std::move(size);
    p.avg_cost = 100.0;
    return p;
}

sim::TwsOrder open_order(int id, std::string account) {
    sim::TwsOrder o;
    o.order_id = id;
    o.account = std::move(account);
    o.con_id = 265598;
    o.symbol = "AAPL";
    o.action = "BUY";
    o.quantity = "10";
    o.order_type = "LMT";
    o.lmt_price = 140.5;
    o.perm_id = 2126726100 + id;
    return o;
}

// One paper account DU111111 (next order id 1000) with long and short stock positions, a
// position that is an option and one in euros, one of 20,000 shares, an open order of its own
// (11) and one of another account (13), and AAPL market data for the market orders' guard.
sim::TwsScenario trading_scenario() {
    sim::TwsScenario s;
    s.accounts = {kPaper};
    s.next_valid_id = 1000;
    s.positions = {position("AAPL", 265598, "100"), position("TSLA", 76792991, "-20"),
                   position("SPX", 416904, "2", "OPT"), position("SAP", 14204, "10", "STK", "EUR"),
                   position("XOM", 13977, "20000")};
    s.orders = {open_order(11, kPaper), open_order(13, "DU222222")};
    sim::TwsMarketData aapl;
    aapl.symbol = "AAPL";
    aapl.bid = 189.5;
    aapl.ask = 189.52;
    aapl.last = 189.51;
    s.market_data = {aapl};
    return s;
}

sim::TwsScenario with(std::function<void(sim::TwsScenario&)> change) {
    sim::TwsScenario s = trading_scenario();
    change(s);
    return s;
}

// A simulator, and the binary run against it with a configuration of its own per client id
// (runs at the same time need different ids).
struct Gateway {
    explicit Gateway(sim::TwsScenario scenario) : sim(std::move(scenario)) {
        port = sim.start(0).value_or(0);
        EXPECT_NE(port, 0);
    }

    ProcessResult run(std::vector<std::string> args, int client_id = 2001,
                      const std::string& account_toml = kConfigured) const {
        const auto config = dir.write(fmt::format("config-{}.toml", client_id),
                                      fmt::format("[broker]\nbroker_type = \"ibkr\"\nbase_url = \"ibkr-gateway\"\n"
                                                  "gateway_address = \"127.0.0.1:{}\"\nclient_id = {}\n{}",
                                                  port, client_id, account_toml));
        args.insert(args.begin(), {QUENNET_CLI_PATH, "-c", config.string()});
        testing::ProcessOptions o;
        o.env.emplace("APPDATA", std::nullopt);
        o.env.emplace("XDG_CONFIG_HOME", std::nullopt);
        o.env.emplace("HOME", std::nullopt);
        o.env.emplace("QUENNET_DEBUG", std::nullopt);
        o.timeout = 60s;
        return testing::run_process(args, o);
    }

    // The requests of one kind the gateway received, over all connections (or one client's).
    std::vector<sim::TwsRequest> received(int message_id, std::optional<int> client_id = std::nullopt) const {
        std::vector<sim::TwsRequest> out;
        for (auto& r : sim.requests())
            if (r.message_id() == message_id && (!client_id || r.client_id == *client_id)) out.push_back(std::move(r));
        return out;
    }

    testing::TempDir dir;
    sim::TwsGateway sim;
    int port = 0;
};

// Runs the given runs at the same time; results in the order given.
std::vector<ProcessResult> concurrently(const std::vector<std::function<ProcessResult()>>& runs) {
    std::vector<std::future<ProcessResult>> started;
    for (const auto& run : runs) started.push_back(std::async(std::launch::async, run));
    std::vector<ProcessResult> results;
    for (auto& f : started) results.push_back(f.get());
    return results;
}

std::string last_line(const std::string& text) {
    auto lines = lines_of(text);
    return lines.empty() ? std::string{} : lines.back();
}

// The command's own lines on standard error, without the connection's "[ibkr] ..." diagnostics
// (which its worker threads may still write after the command's message).
std::vector<std::string> messages(const std::string& err) {
    std::vector<std::string> out;
    for (auto& line : lines_of(err))
        if (!line.starts_with("[ibkr] ")) out.push_back(std::move(line));
    return out;
}

// The one message of a failed text-mode run.
std::string message(const ProcessResult& r) {
    auto lines = messages(r.err);
    EXPECT_EQ(lines.size(), 1u) << r.err;
    return lines.empty() ? std::string{} : lines.back();
}

// The error object of a failed JSON-mode run, after the connecting line.
json error_after_connecting(const ProcessResult& r) {
    auto lines = messages(r.err);
    EXPECT_EQ(lines.size(), 2u) << r.err;
    if (lines.size() != 2) return nullptr;
    EXPECT_EQ(lines[0] + "\n", kConnecting);
    EXPECT_EQ(schema_problems(lines[1], "error_report"), "");
    return json::parse(lines[1], nullptr, false);
}

// The placeOrder fields this client sends, by their place in the message at version 178.
struct PlacedFields {
    std::string symbol, action, order_type, tif, account;
    double quantity = 0;
    std::optional<double> limit_price;
};

void expect_place_order(const sim::TwsRequest& r, const PlacedFields& want, int order_id) {
    ASSERT_GE(r.fields.size(), 24u);
    EXPECT_EQ(r.problem, "");
    EXPECT_EQ(r.fields[1], std::to_string(order_id));
    EXPECT_EQ(r.fields[3], want.symbol);
    EXPECT_EQ(r.fields[4], "STK");
    EXPECT_EQ(r.fields[9], "SMART");
    EXPECT_EQ(r.fields[11], "USD");
    EXPECT_EQ(r.fields[16], want.action);
    EXPECT_EQ(std::stod(r.fields[17]), want.quantity);
    EXPECT_EQ(r.fields[18], want.order_type);
    if (want.limit_price) {
        EXPECT_EQ(std::stod(r.fields[19]), *want.limit_price);
    } else {
        EXPECT_EQ(r.fields[19], "");
    }
    EXPECT_EQ(r.fields[21], want.tif);
    EXPECT_EQ(r.fields[23], want.account);
}

TEST(CliIbkrTrade, SubmitPlacesOneOrderWithTheTicketUnderTheNextValidId) {
    struct Case {
        std::vector<std::string> args;
        PlacedFields want;
    };
    const std::vector<Case> cases = {
        {{"buy", "AAPL", "1", "--limit", "150", "--tif", "gtc", "--submit"},
         {"AAPL", "BUY", "LMT", "GTC", kPaper, 1, 150.0}},
        // A market order: the guard asks for AAPL's quote before sending.
        {{"sell", "AAPL", "1", "--submit"}, {"AAPL", "SELL", "MKT", "DAY", kPaper, 1, std::nullopt}},
    };
    std::vector<std::unique_ptr<Gateway>> gateways;
    std::vector<std::function<ProcessResult()>> runs;
    // The order id is the one the gateway named as the next valid id when the client connected.
    const auto next_id = [](sim::TwsScenario& s) { s.next_valid_id = 4242; };
    for (const auto& c : cases) {
        gateways.push_back(std::make_unique<Gateway>(with(next_id)));
        runs.push_back([g = gateways.back().get(), args = c.args] { return g->run(args); });
    }
    auto results = concurrently(runs);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(fmt::format("{}", fmt::join(cases[i].args, " ")));
        EXPECT_EQ(results[i].exit_status, 0) << results[i].err;
        EXPECT_EQ(results[i].out, kConnecting + "Order 4242 working\n");
        auto placed = gateways[i]->received(kPlaceOrder);
        ASSERT_EQ(placed.size(), 1u);
        expect_place_order(placed[0], cases[i].want, 4242);
    }
}

TEST(CliIbkrTrade, FilledOrderShowsQuantityAndPrice) {
    // The simulator fills a limit order at its limit price, a market order at 100. The simulated
    // gateway hands out order ids for every client together, so the runs go one after the other.
    Gateway gateway(with([](sim::TwsScenario& s) { s.fill_orders = true; }));
    std::vector<ProcessResult> results;
    results.push_back(gateway.run({"buy", "AAPL", "1", "--limit", "150", "--submit"}, 2001));
    results.push_back(gateway.run({"sell", "AAPL", "1", "--submit"}, 2002));
    const auto buy_id = gateway.received(kPlaceOrder, 2001).at(0).fields[1];
    const auto sell_id = gateway.received(kPlaceOrder, 2002).at(0).fields[1];
    EXPECT_EQ(results[0].exit_status, 0) << results[0].err;
    EXPECT_EQ(results[0].out, kConnecting + fmt::format("Order {} filled: 1 at 150\n", buy_id));
    EXPECT_EQ(results[1].exit_status, 0) << results[1].err;
    EXPECT_EQ(results[1].out, kConnecting + fmt::format("Order {} filled: 1 at 100\n", sell_id));
}

TEST(CliIbkrTrade, PreviewSendsNothing) {
    Gateway gateway(trading_scenario());
    const std::vector<std::vector<std::string>> commands = {
        {"buy", "AAPL", "1", "--limit", "150"}, {"sell", "AAPL", "1"},       {"close", "AAPL"},
        {"close", "AAPL", "--half"},            {"cancel", "11"},
    };
    std::vector<std::function<ProcessResult()>> runs;
    for (size_t i = 0; i < commands.size(); ++i)
        runs.push_back([&, i] { return gateway.run(commands[i], 3001 + static_cast<int>(i)); });
    auto results = concurrently(runs);
    for (size_t i = 0; i < commands.size(); ++i) {
        SCOPED_TRACE(fmt::format("{}", fmt::join(commands[i], " ")));
        EXPECT_EQ(results[i].exit_status, 0) << results[i].err;
        EXPECT_EQ(last_line(results[i].out), kPreviewLine);
    }
    // The close previews show the whole and the half position.
    EXPECT_NE(results[2].out.find("Quantity:        100\n"), std::string::npos) << results[2].out;
    EXPECT_NE(results[3].out.find("Quantity:        50\n"), std::string::npos) << results[3].out;
    EXPECT_TRUE(gateway.received(kPlaceOrder).empty());
    EXPECT_TRUE(gateway.received(kCancelOrder).empty());
}

TEST(CliIbkrTrade, GatewayRejectionNamesTheOrderAndTheGatewaysText) {
    struct Case {
        const char* name;
        std::function<void(sim::TwsScenario&)> change;
        std::vector<std::string> args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"rejected symbol", [](sim::TwsScenario& s) { s.reject_symbols = {"AAPL"}; },
         {"buy", "AAPL", "1", "--limit", "150", "--submit"},
         "Order 1000 rejected: error 201: Order rejected - reason:The contract is not available for trading"},
        {"buying power", [](sim::TwsScenario& s) { s.buying_power = 1000.0; },
         {"buy", "AAPL", "10", "--limit", "150", "--submit"},
         "Order 1000 rejected: error 201: Order rejected - reason:YOUR ORDER IS NOT ACCEPTED. IN ORDER TO OBTAIN THE "
         "DESIRED POSITION YOUR EQUITY WITH LOAN VALUE [1000.00 USD] MUST EXCEED THE INITIAL MARGIN [1500.00 USD]"},
        {"market closed", [](sim::TwsScenario& s) { s.market_open = false; },
         {"buy", "AAPL", "1", "--limit", "150", "--submit"},
         "Order 1000 rejected: error 201: Order rejected - reason:The market is closed for AAPL"},
        {"unknown symbol", [](sim::TwsScenario& s) { s.unknown_symbols_rejected = true; },
         {"buy", "ZZZZ", "1", "--limit", "5", "--submit"},
         "Order 1000 rejected: error 200: No security definition has been found for the request"},
    };
    std::vector<std::unique_ptr<Gateway>> gateways;
    std::vector<std::function<ProcessResult()>> runs;
    for (const auto& c : cases) {
        gateways.push_back(std::make_unique<Gateway>(with(c.change)));
        runs.push_back([g = gateways.back().get(), args = c.args] { return g->run(args); });
    }
    auto results = concurrently(runs);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(results[i].exit_status, 1);
        EXPECT_EQ(results[i].out, kConnecting);
        EXPECT_EQ(message(results[i]), cases[i].error);
        EXPECT_EQ(gateways[i]->received(kPlaceOrder).size(), 1u);
    }
}

// The gateway drops the connection right after reading placeOrder, before carrying it out.
// The client library reconnects, but the order must not go out again.
TEST(CliIbkrTrade, ConnectionLostAfterSendingIsStateUnknownAndNeverResent) {
    std::vector<std::unique_ptr<Gateway>> gateways;
    std::vector<std::function<ProcessResult()>> runs;
    for (auto action : {sim::TwsStepAction::Reset, sim::TwsStepAction::Close}) {
        gateways.push_back(std::make_unique<Gateway>(with([action](sim::TwsScenario& s) {
            s.faults.steps.push_back({.message_id = kPlaceOrder, .action = action});
        })));
        runs.push_back(
            [g = gateways.back().get()] { return g->run({"buy", "AAPL", "1", "--limit", "150", "--submit"}); });
    }
    auto results = concurrently(runs);
    for (size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(i == 0 ? "reset" : "close");
        EXPECT_EQ(results[i].exit_status, 3) << results[i].err;
        EXPECT_EQ(results[i].out, kConnecting);
        const std::string line = message(results[i]);
        EXPECT_TRUE(line.starts_with("Order state unknown: ") && line.ends_with(kUnknownTail)) << line;
        EXPECT_EQ(gateways[i]->received(kPlaceOrder).size(), 1u);
        // The library did connect again, and sent no order on the new connection.
        EXPECT_GE(gateways[i]->sim.connections_accepted(), 2);
    }
}

TEST(CliIbkrTrade, OrderIdsAreNeverReused) {
    Gateway gateway(trading_scenario());
    std::vector<int> ids;
    for (int run = 0; run < 3; ++run) {
        auto r = gateway.run({"buy", "AAPL", "1", "--limit", "150", "--submit"});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        auto placed = gateway.received(kPlaceOrder);
        ASSERT_EQ(placed.size(), ids.size() + 1);
        ids.push_back(std::stoi(placed.back().fields[1]));
        EXPECT_EQ(r.out, kConnecting + fmt::format("Order {} working\n", ids.back()));
        if (run > 0) {
            EXPECT_GT(ids[run], ids[run - 1]);
        }
    }
}

TEST(CliIbkrTrade, CloseSendsAMarketOrderForThePositionOrRefuses) {
    struct Case {
        std::vector<std::string> args;
        std::optional<PlacedFields> sent;  // else refused
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {{"close", "AAPL", "--submit"}, PlacedFields{"AAPL", "SELL", "MKT", "DAY", kPaper, 100, std::nullopt}, ""},
        {{"close", "AAPL", "--half", "--submit"}, PlacedFields{"AAPL", "SELL", "MKT", "DAY", kPaper, 50, std::nullopt},
         ""},
        {{"close", "TSLA", "--submit"}, PlacedFields{"TSLA", "BUY", "MKT", "DAY", kPaper, 20, std::nullopt}, ""},
        // Over the fat-finger limits, which a close never meets.
        {{"close", "XOM", "--submit"}, PlacedFields{"XOM", "SELL", "MKT", "DAY", kPaper, 20000, std::nullopt}, ""},
        {{"close", "SPX", "--submit"}, std::nullopt,
         "Refused: The position in SPX (contract 416904) is Option in USD: only US-dollar stock positions can be "
         "closed here, since a close is sent as a US-dollar stock order on SMART. Nothing was sent."},
        {{"close", "SAP", "--submit"}, std::nullopt,
         "Refused: The position in SAP (contract 14204) is Stock in EUR: only US-dollar stock positions can be "
         "closed here, since a close is sent as a US-dollar stock order on SMART. Nothing was sent."},
        {{"close", "MSFT", "--submit"}, std::nullopt,
         "Refused: account DU111111 has no position in MSFT. Nothing was sent."},
    };
    Gateway gateway(trading_scenario());
    std::vector<std::function<ProcessResult()>> runs;
    for (size_t i = 0; i < cases.size(); ++i)
        runs.push_back([&, i] { return gateway.run(cases[i].args, 3001 + static_cast<int>(i)); });
    auto results = concurrently(runs);
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
        auto placed = gateway.received(kPlaceOrder, 3001 + static_cast<int>(i));
        if (c.sent) {
            EXPECT_EQ(results[i].exit_status, 0) << results[i].err;
            ASSERT_EQ(placed.size(), 1u);
            expect_place_order(placed[0], *c.sent, std::stoi(placed[0].fields[1]));
            EXPECT_EQ(results[i].out, kConnecting + fmt::format("Order {} working\n", placed[0].fields[1]));
        } else {
            EXPECT_EQ(results[i].exit_status, 1);
            EXPECT_EQ(results[i].out, kConnecting);
            EXPECT_EQ(message(results[i]), c.refusal);
            EXPECT_TRUE(placed.empty());
        }
    }
}

TEST(CliIbkrTrade, CancelSendsOneCancelOrderForAnOpenOrderOfTheAccount) {
    Gateway gateway(trading_scenario());
    // 999 is no order; 13 is open but belongs to another account.
    auto results = concurrently({[&] { return gateway.run({"cancel", "11", "--submit"}, 3001); },
                                 [&] { return gateway.run({"cancel", "999", "--submit"}, 3002); },
                                 [&] { return gateway.run({"cancel", "13", "--submit"}, 3003); }});
    EXPECT_EQ(results[0].exit_status, 0) << results[0].err;
    EXPECT_EQ(results[0].out, kConnecting + "Order 11 cancelled\n");
    auto cancels = gateway.received(kCancelOrder);
    ASSERT_EQ(cancels.size(), 1u);
    EXPECT_EQ(cancels[0].client_id, 3001);
    EXPECT_EQ(cancels[0].fields.at(2), "11");
    for (size_t i : {1u, 2u}) {
        EXPECT_EQ(results[i].exit_status, 1);
        EXPECT_EQ(results[i].out, kConnecting);
        // The list of open orders that follows depends on whether the cancel of 11 came first.
        const std::string line = message(results[i]);
        const std::string head = fmt::format("Refused: {} is not an open order of account DU111111; its open orders: ",
                                             i == 1 ? "999" : "13");
        EXPECT_TRUE(line.starts_with(head)) << line;
    }
    EXPECT_TRUE(gateway.received(kPlaceOrder).empty());
}

TEST(CliIbkrTrade, AccountGuardsRefuseBeforeSending) {
    struct Case {
        const char* name;
        std::vector<std::string> accounts;
        std::string account_toml;
        std::vector<std::string> extra;
        std::string refusal;  // empty: sent
    };
    const std::vector<Case> cases = {
        {"configured account not managed", {kPaper}, "[account]\nid = \"DU999999\"\n", {},
         "Refused: the account in use is DU111111, not the configured account DU999999. Nothing was sent."},
        {"several accounts, none configured", {kPaper, "DU222222"}, "", {},
         "Refused: no account is configured and the login has several (DU111111, DU222222); set [account] id. "
         "Nothing was sent."},
        {"live account without --live", {"U1234567"}, "[account]\nallow_live = true\n", {},
         "Refused: U1234567 is a live account: sending to it needs --live as well as allow_live. Nothing was sent."},
        {"live account with --live", {"U1234567"}, "[account]\nallow_live = true\n", {"--live"}, ""},
    };
    std::vector<std::unique_ptr<Gateway>> gateways;
    std::vector<std::function<ProcessResult()>> runs;
    for (const auto& c : cases) {
        gateways.push_back(std::make_unique<Gateway>(with([&](sim::TwsScenario& s) { s.accounts = c.accounts; })));
        std::vector<std::string> args = {"--json", "buy", "AAPL", "1", "--limit", "150", "--submit"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        runs.push_back([g = gateways.back().get(), args, toml = c.account_toml] { return g->run(args, 2001, toml); });
    }
    auto results = concurrently(runs);
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        auto placed = gateways[i]->received(kPlaceOrder);
        if (c.refusal.empty()) {
            EXPECT_EQ(results[i].exit_status, 0) << results[i].err;
            ASSERT_EQ(placed.size(), 1u);
            expect_place_order(placed[0], {"AAPL", "BUY", "LMT", "DAY", "U1234567", 1, 150.0}, 1000);
            EXPECT_EQ(json::parse(results[i].out, nullptr, false)["live"], true) << results[i].out;
            continue;
        }
        EXPECT_EQ(results[i].exit_status, 1);
        EXPECT_EQ(results[i].out, "");
        EXPECT_EQ(error_after_connecting(results[i]), (json{{"error", {{"kind", "account_guard"}, {"message", c.refusal}}}}));
        EXPECT_TRUE(placed.empty());
    }
}

TEST(CliIbkrTrade, FatFingerGuardRefusesLargeOrdersUnlessAskedFor) {
    struct Case {
        std::vector<std::string> args;
        std::string refusal;  // empty: sent
    };
    const std::vector<Case> cases = {
        {{"buy", "AAPL", "20000", "--limit", "1", "--submit"},
         "Refused: the quantity 20000 is over 10000 (add --large to send it). Nothing was sent."},
        {{"buy", "AAPL", "400", "--limit", "200", "--submit"},
         "Refused: the order's value 80000.00 is over 50000 (add --large to send it). Nothing was sent."},
        {{"buy", "AAPL", "20000", "--limit", "1", "--submit", "--large"}, ""},
        {{"buy", "AAPL", "400", "--limit", "200", "--submit", "--large"}, ""},
    };
    Gateway gateway(trading_scenario());
    std::vector<std::function<ProcessResult()>> runs;
    for (size_t i = 0; i < cases.size(); ++i)
        runs.push_back([&, i] { return gateway.run(cases[i].args, 3001 + static_cast<int>(i)); });
    auto results = concurrently(runs);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(fmt::format("{}", fmt::join(cases[i].args, " ")));
        auto placed = gateway.received(kPlaceOrder, 3001 + static_cast<int>(i));
        if (cases[i].refusal.empty()) {
            EXPECT_EQ(results[i].exit_status, 0) << results[i].err;
            ASSERT_EQ(placed.size(), 1u);
            EXPECT_EQ(placed[0].fields[17], cases[i].args[2]);
        } else {
            EXPECT_EQ(results[i].exit_status, 1);
            EXPECT_EQ(message(results[i]), cases[i].refusal);
            EXPECT_TRUE(placed.empty());
        }
    }
}

TEST(CliIbkrTrade, JsonDocumentsMatchTheSchema) {
    struct Case {
        const char* name;
        std::function<void(sim::TwsScenario&)> change;
        std::vector<std::string> args;
        int exit_status;
        std::string error_kind;  // empty: a document on stdout
    };
    const auto same = [](sim::TwsScenario&) {};
    const std::vector<Case> cases = {
        {"buy preview", same, {"buy", "AAPL", "1", "--limit", "150"}, 0, ""},
        {"close preview", same, {"close", "AAPL", "--half"}, 0, ""},
        {"cancel preview", same, {"cancel", "11"}, 0, ""},
        {"buy sent", same, {"buy", "AAPL", "1", "--limit", "150", "--submit"}, 0, ""},
        {"close sent", same, {"close", "AAPL", "--submit"}, 0, ""},
        {"cancel sent", same, {"cancel", "11", "--submit"}, 0, ""},
        {"refusal", same, {"buy", "AAPL", "20000", "--limit", "1", "--submit"}, 1, "refused"},
        {"rejection", [](sim::TwsScenario& s) { s.market_open = false; },
         {"buy", "AAPL", "1", "--limit", "150", "--submit"}, 1, "broker_rejected"},
        {"state unknown",
         [](sim::TwsScenario& s) {
             s.faults.steps.push_back({.message_id = kPlaceOrder, .action = sim::TwsStepAction::Reset});
         },
         {"buy", "AAPL", "1", "--limit", "150", "--submit"}, 3, "state_unknown"},
    };
    std::vector<std::unique_ptr<Gateway>> gateways;
    std::vector<std::function<ProcessResult()>> runs;
    for (const auto& c : cases) {
        gateways.push_back(std::make_unique<Gateway>(with(c.change)));
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--json");
        runs.push_back([g = gateways.back().get(), args] { return g->run(args); });
    }
    auto results = concurrently(runs);
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        const auto& r = results[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r.exit_status, c.exit_status) << r.err;
        if (!c.error_kind.empty()) {
            EXPECT_EQ(r.out, "");
            const json error = error_after_connecting(r);
            EXPECT_EQ(error.is_object() ? error["error"]["kind"] : json(), c.error_kind) << r.err;
            continue;
        }
        EXPECT_EQ(schema_problems(r.out, "order_document"), "");
        json doc = json::parse(r.out, nullptr, false);
        const bool preview = std::find(c.args.begin(), c.args.end(), "--submit") == c.args.end();
        EXPECT_EQ(doc["preview"], preview) << r.out;
        EXPECT_EQ(doc["account"], kPaper);
        if (preview) {
            EXPECT_EQ(doc["message"], kPreviewLine);
            EXPECT_TRUE(gateways[i]->received(kPlaceOrder).empty());
            continue;
        }
        const bool cancel = c.args[0] == "cancel";
        if (cancel) {
            EXPECT_EQ(doc["order_id"], "11");
        } else {
            EXPECT_EQ(doc["order"]["symbol"], "AAPL");
            EXPECT_EQ(doc["order"]["quantity"], c.args[0] == "close" ? 100.0 : 1.0) << r.out;
        }
        auto sent = gateways[i]->received(cancel ? kCancelOrder : kPlaceOrder);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(doc["result"]["order_id"], sent[0].fields[cancel ? 2 : 1]) << r.out;
        EXPECT_EQ(doc["result"]["outcome"], cancel ? "cancelled" : "working") << r.out;
    }
}

// In JSON mode a failed run's last line on standard error is its error object.
TEST(CliIbkrTrade, JsonErrorObjectEndsStandardError) {
    Gateway gateway(trading_scenario());
    auto r = gateway.run({"--json", "buy", "AAPL", "20000", "--limit", "1", "--submit"});
    EXPECT_EQ(r.exit_status, 1);
    const std::string error = last_line(r.err);
    EXPECT_EQ(schema_problems(error, "error_report"), "") << r.err;
    const json doc = json::parse(error, nullptr, false);
    EXPECT_EQ(doc.is_object() ? doc["error"]["kind"] : json(), "refused") << r.err;
}

}  // namespace
}  // namespace quennet
