// The order commands of the real quennet-cli against the DXtrade simulator serving the demo
// scenario: what each command sends (recorded by the simulator), that a preview sends no order,
// the checks that stop an order before anything leaves, the platform's rejections, and requests
// whose fate is unknown (a connection dropped after the order request, a server error, a stream
// that never confirms), which must have reached the platform exactly once. Each connect waits
// several seconds, so the independent runs of a test go at once.
#include <signal.h>

#include <chrono>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/credential_entries.hpp"
#include "support/dxtrade_harness.hpp"
#include "support/json_schema.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/text_file.hpp"

namespace quennet {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::lines_of;
using testing::ProcessResult;
using testing::error_object;
using testing::schema_problems;

constexpr const char* kPreviewLine = "Preview only: nothing was sent. Add --submit to send it.";
constexpr const char* kOrderPath = "/api/orders/single";
constexpr const char* kPreCheckPath = "/api/prospectiveMetrics/orders/single";
constexpr const char* kClosePath = "/api/positions/close";
constexpr const char* kCancelPath = "/api/orders/cancel";

// The one JSON document on standard output, checked against the schema.
json order_document(const ProcessResult& r) {
    EXPECT_EQ(schema_problems(r.out, "order_document"), "") << r.out;
    return json::parse(r.out, nullptr, false);
}

class CliTrade : public testing::CredentialEntriesTest {
protected:
    CliTrade() : CredentialEntriesTest("ostrova.demo") {}

    void SetUp() override {
        CredentialEntriesTest::SetUp();
        if (IsSkipped()) return;
        auto scenario = testing::dxtrade_scenario_file("demo.json");
        // AAPL quotes; MSFT has market data that never brings a quote.
        scenario.market_data = {
            {"AAPL", {{"quote", {{"bid", 189.25}, {"ask", 189.27}, {"markPrice", 189.26}, {"date", 1765880000123}}}}},
            {"MSFT", {{"summary", json::object()}}},
        };
        sim_ = testing::start_dxtrade_sim(std::move(scenario));
        ASSERT_TRUE(sim_);
        config_ = config("config.toml", "4718203");
    }

    std::string config(const char* name, std::optional<std::string> account, bool allow_live = false) const {
        return dir_.write(name, testing::config_text({.base_url = sim_->base_url(),
                                                      .username = "ostrova.demo",
                                                      .password = "paper-trading-2024",
                                                      .account = std::move(account),
                                                      .allow_live = allow_live}))
            .string();
    }

    static ProcessResult cli(std::vector<std::string> args) {
        testing::ProcessOptions o;
        o.env.emplace("APPDATA", std::nullopt);
        o.env.emplace("XDG_CONFIG_HOME", std::nullopt);
        o.env.emplace("QUENNET_DEBUG", std::nullopt);
        o.timeout = 60s;
        args.insert(args.begin(), QUENNET_CLI_PATH);
        return testing::run_process(args, o);
    }

    // Several runs at once, results in the order given.
    static std::vector<ProcessResult> cli_all(const std::vector<std::vector<std::string>>& runs) {
        std::vector<std::future<ProcessResult>> started;
        for (const auto& args : runs) started.push_back(std::async(std::launch::async, [args] { return cli(args); }));
        std::vector<ProcessResult> results;
        for (auto& f : started) results.push_back(f.get());
        return results;
    }

    std::vector<sim::SimRequest> sent(const char* path) const { return testing::requests_to(*sim_, path); }

    // The bodies of the order requests, parsed.
    std::vector<json> order_bodies() const {
        std::vector<json> out;
        for (const auto& r : sent(kOrderPath)) out.push_back(json::parse(r.body, nullptr, false));
        return out;
    }

    std::string connecting() const { return "Connecting to " + sim_->base_url() + "...\n"; }

    testing::TempDir dir_;
    std::unique_ptr<sim::DxTradeSim> sim_;
    std::string config_;
};

TEST_F(CliTrade, APreviewShowsTheOrderAndSendsOnlyThePlatformsCheck) {
    auto runs = cli_all({{"-c", config_, "buy", "AAPL", "10", "--limit", "150"},
                         {"-c", config_, "--json", "close", "AAPL", "--half"},
                         {"-c", config_, "cancel", "771002301"},
                         {"-c", config_, "sell", "AAPL", "5"}});

    EXPECT_EQ(runs[0].exit_status, 0) << runs[0].err;
    EXPECT_EQ(runs[0].out, connecting() +
                               "Account:         4718203 (paper)\n"
                               "Symbol:          AAPL\n"
                               "Side:            BUY\n"
                               "Type:            LIMIT\n"
                               "Quantity:        10\n"
                               "Limit price:     150\n"
                               "Time in force:   DAY\n"
                               "Last price:      -\n"
                               "Value:           1500.00\n" +
                               lines_of(runs[0].out)[10] + "\n" + kPreviewLine + "\n");
    EXPECT_TRUE(lines_of(runs[0].out)[10].starts_with("Platform check:  {\"accountId\":\"4718203\",\"metrics\""))
        << runs[0].out;

    ASSERT_EQ(runs[1].exit_status, 0) << runs[1].err;
    json doc = order_document(runs[1]);
    EXPECT_EQ(doc["preview"], true);
    EXPECT_EQ(doc["order"], json::parse(R"({"symbol":"AAPL","side":"SELL","type":"MARKET","quantity":50.0,
        "limit_price":null,"time_in_force":"DAY","position_effect":"CLOSING","instrument_id":"30001"})"));
    EXPECT_EQ(doc["whole_position"], false);
    EXPECT_EQ(doc["refused_with_submit"], json::array());

    EXPECT_EQ(runs[2].exit_status, 0) << runs[2].err;
    EXPECT_NE(runs[2].out.find("Cancel order:    771002301 (AAPL BUY LIMIT 50 WORKING)\n"), std::string::npos)
        << runs[2].out;
    // A market order's value comes from the quote it asks for.
    EXPECT_EQ(runs[3].exit_status, 0) << runs[3].err;
    EXPECT_NE(runs[3].out.find("Last price:      189.26\nValue:           946.30\n"), std::string::npos) << runs[3].out;

    for (const auto& r : runs) EXPECT_TRUE(r.out.ends_with(std::string(kPreviewLine) + "\n") || r.out.starts_with("{"));
    EXPECT_TRUE(sent(kOrderPath).empty());
    EXPECT_TRUE(sent(kClosePath).empty());
    EXPECT_TRUE(sent(kCancelPath).empty());
    EXPECT_EQ(sent(kPreCheckPath).size(), 3u);  // buy, close --half and sell; a cancel has none
}

TEST_F(CliTrade, ASubmittedOrderGoesOutOnceWithThePreCheckedPayload) {
    auto runs = cli_all({{"-c", config_, "buy", "AAPL", "10", "--limit", "150", "--tif", "gtc", "--submit"}});
    ASSERT_EQ(runs[0].exit_status, 0) << runs[0].err;
    EXPECT_EQ(runs[0].out, connecting() + "Order 700001 working\n");

    auto orders = sent(kOrderPath);
    auto checks = sent(kPreCheckPath);
    ASSERT_EQ(orders.size(), 1u);
    ASSERT_EQ(checks.size(), 1u);
    // The pre-check and the order carry the same payload, request id included.
    EXPECT_EQ(orders[0].body, checks[0].body);
    json body = json::parse(orders[0].body);
    const std::string request_id = body["requestId"];
    EXPECT_TRUE(std::regex_match(request_id, std::regex("gwt-uid-[1-9][0-9]{3}-.+"))) << request_id;
    body.erase("requestId");
    EXPECT_EQ(body, json::parse(R"({"accountId":"4718203","directExchange":false,
        "legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}],"limitPrice":150.0,
        "orderSide":"BUY","orderType":"LIMIT","quantity":10,"route":"ZAZO_SMART","timeInForce":"GTC"})"));
    // Members in ascending name order, without white space.
    EXPECT_TRUE(orders[0].body.starts_with(R"({"accountId":"4718203","directExchange":false,"legs":[{)"))
        << orders[0].body;
}

TEST_F(CliTrade, ClosesAndCancelsSendWhatTheyName) {
    auto runs = cli_all({{"-c", config_, "close", "AAPL", "--half", "--submit"},
                         {"-c", config_, "--json", "close", "TSLA", "--submit"},
                         {"-c", config_, "cancel", "771002301", "--submit"}});

    EXPECT_EQ(runs[0].exit_status, 0) << runs[0].err;
    EXPECT_TRUE(std::regex_match(runs[0].out, std::regex(".*\nOrder 70000[12] filled: 50 at 189.26\n")))
        << runs[0].out;
    auto orders = order_bodies();
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0]["legs"], json::parse(R"([{"instrumentId":30001,"positionEffect":"CLOSING",
        "ratioQuantity":1,"symbol":"AAPL"}])"));
    EXPECT_EQ(orders[0]["quantity"], -50);
    EXPECT_EQ(orders[0]["orderSide"], "SELL");
    EXPECT_EQ(orders[0]["orderType"], "MARKET");

    // The whole position goes through the platform's close request.
    ASSERT_EQ(runs[1].exit_status, 0) << runs[1].err;
    auto closes = sent(kClosePath);
    ASSERT_EQ(closes.size(), 1u);
    json close = json::parse(closes[0].body);
    EXPECT_EQ(close["positionKey"], json::parse(R"({"accountId":"4718203","positionCode":"TSLA","symbol":"TSLA"})"));
    json doc = order_document(runs[1]);
    EXPECT_EQ(doc["whole_position"], true);
    EXPECT_EQ(doc["result"]["outcome"], "filled");
    EXPECT_EQ(doc["result"]["request_id"], close["requestId"]);
    EXPECT_EQ(doc["result"]["broker_order"]["client_order_id"], close["requestId"]);

    EXPECT_EQ(runs[2].exit_status, 0) << runs[2].err;
    EXPECT_EQ(runs[2].out, connecting() + "Order 771002301 cancelled\n");
    auto cancels = sent(kCancelPath);
    ASSERT_EQ(cancels.size(), 1u);
    EXPECT_EQ(cancels[0].method, "DELETE");
    EXPECT_EQ(cancels[0].query, "accountId=4718203&orderChainId=771002301");
}

TEST_F(CliTrade, AnAnswerWithoutIdsIsTiedToTheStreamsOrderByTheRequestId) {
    sim_->update_scenario([](sim::DxScenario& s) { s.order_answer_ids = false; });
    auto runs = cli_all({{"-c", config_, "--json", "buy", "AAPL", "3", "--limit", "150", "--submit"}});
    ASSERT_EQ(runs[0].exit_status, 0) << runs[0].err;
    json doc = order_document(runs[0]);
    EXPECT_EQ(doc["result"]["answer"], R"({"status":"RECEIVED"})");
    EXPECT_EQ(doc["result"]["order_id"], "700001");
    EXPECT_EQ(doc["result"]["outcome"], "working");
    EXPECT_EQ(doc["result"]["message"], "Order 700001 working");
    ASSERT_EQ(order_bodies().size(), 1u);
    EXPECT_EQ(doc["result"]["request_id"], order_bodies()[0]["requestId"]);
}

// Checks of the command itself: each stops the order before any order request leaves.
TEST_F(CliTrade, RefusalsSendNothing) {
    struct Case {
        std::vector<std::string> args;
        const char* kind;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{"cancel", "12345", "--submit"}, "refused",
         "Refused: 12345 is not an open order of account 4718203; its open orders: 771002301 (AAPL BUY LIMIT 50 "
         "WORKING), 771002317 (TSLA SELL STOP -20 WORKING), 771002342 (SPY SELL LIMIT -30 PARTIALLY_FILLED). Nothing was "
         "sent."},
        {{"close", "QQQ", "--submit"}, "refused", "Refused: account 4718203 has no position in QQQ. Nothing was sent."},
        {{"close", "AAPL", "--position", "MSFT", "--submit"}, "refused",
         "Refused: account 4718203 has no position MSFT in AAPL. Nothing was sent."},
        {{"buy", "AAPL", "400", "--limit", "200", "--submit"}, "refused",
         "Refused: the order's value 80000.00 is over 50000 (add --large to send it). Nothing was sent."},
        {{"buy", "AAPL", "20000", "--limit", "1", "--submit"}, "refused",
         "Refused: the quantity 20000 is over 10000 (add --large to send it). Nothing was sent."},
        {{"buy", "MSFT", "1", "--submit"}, "refused",
         "Refused: no quote for MSFT within 10 s, so the order's value is unknown (add --large to send it). Nothing "
         "was sent."},
    };
    std::vector<std::vector<std::string>> args;
    for (const auto& c : cases) {
        auto a = c.args;
        a.insert(a.begin(), {"-c", config_, "--json"});
        args.push_back(a);
    }
    auto runs = cli_all(args);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(fmt::format("case {}", i));
        EXPECT_EQ(runs[i].exit_status, 1) << runs[i].err;
        EXPECT_EQ(runs[i].out, "");
        json e = error_object(runs[i]);
        EXPECT_EQ(e["error"]["kind"], cases[i].kind);
        EXPECT_EQ(e["error"]["message"], cases[i].message);
    }
    EXPECT_TRUE(sent(kOrderPath).empty());
    EXPECT_TRUE(sent(kClosePath).empty());
    EXPECT_TRUE(sent(kCancelPath).empty());

    // --large lets the large ones through; a close is never held back by the guard.
    auto large = cli_all({{"-c", config_, "buy", "AAPL", "400", "--limit", "200", "--submit", "--large"},
                          {"-c", config_, "buy", "AAPL", "20000", "--limit", "1", "--submit", "--large"}});
    for (const auto& r : large) EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(sent(kOrderPath).size(), 2u);
}

TEST_F(CliTrade, ThePlatformsRejectionIsShownWithItsReason) {
    struct Case {
        std::function<void(sim::DxScenario&)> change;
        std::vector<std::string> args;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {[](sim::DxScenario&) {}, {"buy", "ZZZZ", "1", "--limit", "5"}, R"("errorMessage":"Unknown symbol ZZZZ")"},
        {[](sim::DxScenario& s) { s.buying_power = 1000; },
         {"buy", "AAPL", "10", "--limit", "150"},
         R"("errorMessage":"Insufficient buying power: the order needs 1500.00 and 1000.00 is available")"},
        {[](sim::DxScenario& s) {
             s.buying_power.reset();
             s.market_open = false;
         },
         {"sell", "AAPL", "1", "--limit", "190"},
         R"("errorMessage":"The market is closed for AAPL")"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(fmt::format("case {}", i));
        sim_->update_scenario(cases[i].change);
        auto args = cases[i].args;
        args.insert(args.begin(), {"-c", config_});
        args.push_back("--submit");
        auto r = cli(args);
        EXPECT_EQ(r.exit_status, 1) << r.err;
        EXPECT_EQ(r.out, connecting());
        auto lines = lines_of(r.err);
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(lines.back().starts_with("Rejected: HTTP error: HTTP 400 from " + sim_->base_url() + "/api/orders/single: "))
            << r.err;
        EXPECT_NE(lines.back().find(cases[i].reason), std::string::npos) << r.err;
        EXPECT_EQ(sent(kOrderPath).size(), i + 1);
    }
}

// The order request reaches the platform, and then nothing tells how it ended: never sent again,
// and the state is unknown (3).
TEST_F(CliTrade, AnOrderWhoseFateIsUnknownWasSentOnceAndEndsWithStatus3) {
    struct Case {
        std::function<void(sim::DxTradeSim&)> fault;
        const char* reason;  // what the state-unknown line names
    };
    const std::vector<Case> cases = {
        {[](sim::DxTradeSim& s) { s.break_endpoint(kOrderPath, sim::Breakage::Reset); }, "/api/orders/single: "},
        {[](sim::DxTradeSim& s) { s.break_endpoint(kOrderPath, sim::Breakage::Close); }, "/api/orders/single: "},
        {[](sim::DxTradeSim& s) { s.fail_endpoint(kOrderPath, 502, "Bad Gateway"); }, "HTTP 502 from "},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(fmt::format("case {}", i));
        sim_->clear_faults();
        cases[i].fault(*sim_);
        auto r = cli({"-c", config_, "--json", "buy", "AAPL", "1", "--limit", "150", "--submit"});
        EXPECT_EQ(r.exit_status, 3) << r.err;
        EXPECT_EQ(r.out, "");
        json e = error_object(r);
        EXPECT_EQ(e["error"]["kind"], "state_unknown");
        const std::string message = e["error"]["message"];
        EXPECT_TRUE(message.starts_with("Order state unknown: ")) << message;
        EXPECT_NE(message.find(cases[i].reason), std::string::npos) << message;
        EXPECT_TRUE(message.ends_with(". Check quennet-cli orders before sending it again.")) << message;
        // Exactly one order request per run: never sent again on a fresh connection.
        EXPECT_EQ(sent(kOrderPath).size(), i + 1);
    }
}

TEST_F(CliTrade, AnOrderTheStreamNeverConfirmsIsInAnUnknownState) {
    sim_->update_scenario([](sim::DxScenario& s) { s.push_delay = 20s; });
    auto r = cli({"-c", config_, "buy", "AAPL", "1", "--limit", "150", "--submit"});
    EXPECT_EQ(r.exit_status, 3) << r.err;
    EXPECT_EQ(lines_of(r.err).back(),
              "Order state unknown: the broker did not confirm it within 10 s. The platform gave it id 700001. Check "
              "quennet-cli orders before sending it again.");
    EXPECT_EQ(sent(kOrderPath).size(), 1u);
}

// The order left and the platform gave it an id: the unknown state names it, and an output that
// fails after the order left ends with that one error line, status 3.
TEST_F(CliTrade, AnUnknownStateNamesThePlatformsIdAndAFailedOutputIsPartOfIt) {
    testing::ProcessOptions o;
    o.env["CLI"] = QUENNET_CLI_PATH;
    o.env["CONFIG"] = config_;
    o.env.emplace("XDG_CONFIG_HOME", std::nullopt);
    o.env.emplace("QUENNET_DEBUG", std::nullopt);
    auto full = testing::run_process(
        {"/bin/bash", "-c", "$CLI -c $CONFIG --json buy AAPL 1 --limit 150 --submit >/dev/full"}, o);
    EXPECT_EQ(full.exit_status, 3) << full.err;
    const auto err = lines_of(full.err);
    ASSERT_EQ(err.size(), 2u) << full.err;  // "Connecting to ...", then the one error line
    EXPECT_EQ(err[0], connecting().substr(0, connecting().size() - 1));
    json e = error_object(full);
    EXPECT_EQ(e["error"]["kind"], "state_unknown");
    EXPECT_EQ(e["error"]["order_id"], "700001");
    EXPECT_EQ(e["error"]["message"],
              "Order state unknown: the result could not be written to standard output: No space left on device. The "
              "platform gave it id 700001. Check quennet-cli orders before sending it again.");

    sim_->update_scenario([](sim::DxScenario& s) { s.push_delay = 20s; });
    auto silent = cli({"-c", config_, "--json", "buy", "AAPL", "1", "--limit", "150", "--submit"});
    EXPECT_EQ(silent.exit_status, 3) << silent.err;
    EXPECT_EQ(silent.out, "");
    e = error_object(silent);
    EXPECT_EQ(e["error"]["kind"], "state_unknown");
    EXPECT_EQ(e["error"]["order_id"], "700002");
    EXPECT_EQ(e["error"]["message"],
              "Order state unknown: the broker did not confirm it within 10 s. The platform gave it id 700002. Check "
              "quennet-cli orders before sending it again.");
    EXPECT_EQ(sent(kOrderPath).size(), 2u);
}

// Ctrl+C or a reader that went away after the order left: nobody saw how it ended.
TEST_F(CliTrade, CtrlCOrAClosedPipeAfterTheOrderLeftIsAnUnknownState) {
    sim_->update_scenario([](sim::DxScenario& s) { s.push_delay = 20s; });
    const std::string pid_file = (dir_.path() / "cli.pid").string();
    testing::ProcessOptions o;
    o.env["CLI"] = QUENNET_CLI_PATH;
    o.env["CONFIG"] = config_;
    o.env["PID_FILE"] = pid_file;
    o.env.emplace("XDG_CONFIG_HOME", std::nullopt);
    auto interrupted = std::async(std::launch::async, [o] {
        return testing::run_process(
            {"/bin/bash", "-c", "$CLI -c $CONFIG buy AAPL 1 --limit 150 --submit & echo $! >$PID_FILE; wait $!"}, o);
    });
    // Ctrl+C once the order request has reached the platform.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (sent(kOrderPath).empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    ASSERT_EQ(sent(kOrderPath).size(), 1u);
    ::kill(std::stoi(testing::read_text(pid_file)), SIGINT);
    auto r = interrupted.get();
    EXPECT_EQ(r.exit_status, 3) << r.err;
    EXPECT_EQ(lines_of(r.err).back(),
              "Order state unknown: interrupted before the broker confirmed it. The platform gave it id 700001. Check "
              "quennet-cli orders before sending it again.");

    // The reader of standard output stops after the first line; the result cannot be shown.
    sim_->update_scenario([](sim::DxScenario& s) { s.push_delay = 200ms; });
    auto piped = testing::run_process(
        {"/bin/bash", "-c", "$CLI -c $CONFIG buy AAPL 1 --limit 150 --submit | head -n 1; exit ${PIPESTATUS[0]}"}, o);
    EXPECT_EQ(piped.exit_status, 3) << piped.err;
    EXPECT_EQ(piped.out, connecting());
    EXPECT_EQ(lines_of(piped.err).back(),
              "Order state unknown: the result could not be written to standard output: Broken pipe. The platform gave "
              "it id 700002. Check quennet-cli orders before sending it again.");
    EXPECT_EQ(sent(kOrderPath).size(), 2u);
}

// Sending needs the configured account, and on a live one --live besides allow_live.
TEST_F(CliTrade, AccountGuardsStopTheOrder) {
    // The platform's current account is shared by every login, so the runs go one after another.
    auto refused = [this](const ProcessResult& r, const std::string& message) {
        EXPECT_EQ(r.exit_status, 1) << r.err;
        json e = error_object(r);
        EXPECT_EQ(e["error"]["kind"], "account_guard");
        EXPECT_EQ(e["error"]["message"], message);
        EXPECT_TRUE(sent(kOrderPath).empty());
    };
    const std::vector<std::string> order = {"--json", "buy", "AAPL", "1", "--limit", "150", "--submit"};
    auto with = [&order](const std::string& config, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"-c", config};
        args.insert(args.end(), order.begin(), order.end());
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };

    refused(cli(with(config("none.toml", std::nullopt))),
            "Refused: no account is configured and the login has several (4718203, 4718204, 5120077); set [account] "
            "id. Nothing was sent.");

    // The switch to 4718204 fails; the connector carries on with the stream's account.
    const std::string other = config("other.toml", "4718204");
    sim_->fail_endpoint("/api/accounts/switch", 500, "switch refused", -1, 0);
    refused(cli(with(other)), "Refused: the account in use is 4718203, not the configured account 4718204. Nothing "
                              "was sent.");
    // The preview says what --submit would refuse.
    auto preview = cli({"-c", other, "buy", "AAPL", "1", "--limit", "150"});
    EXPECT_EQ(preview.exit_status, 0) << preview.err;
    EXPECT_NE(preview.out.find("--submit would refuse it: the account in use is 4718203, not the configured account "
                               "4718204\n"),
              std::string::npos)
        << preview.out;
    sim_->clear_faults();

    // A live account needs --live as well as allow_live.
    const std::string live = config("live.toml", "5120077", true);
    refused(cli(with(live)),
            "Refused: 5120077 is a live account: sending to it needs --live as well as allow_live. Nothing was sent.");
    auto r = cli(with(live, {"--live"}));
    EXPECT_EQ(r.exit_status, 0) << r.err;
    auto orders = order_bodies();
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0]["accountId"], "5120077");
}

// Bad numbers and texts are usage errors before anything connects.
TEST_F(CliTrade, BadInputIsAUsageErrorBeforeConnecting) {
    const std::vector<std::vector<std::string>> cases = {
        {"buy", "AAPL", "0"},         {"buy", "AAPL", "-1"},        {"buy", "AAPL", "nan"},
        {"buy", "AAPL", "inf"},       {"buy", "AAPL", "1e400"},     {"buy", "AAPL", "ten"},
        {"buy", "AAPL", "1x"},        {"sell", "AAPL", ""},         {"buy", "AAPL", "1", "--limit", "0"},
        {"buy", "AAPL", "1", "--limit", "-5"}, {"buy", "AAPL", "1", "--tif", "FOK"}, {"buy", "", "1"},
        {"sell", " ", "1"},           {"close", ""},                {"close", "AAPL", "--position", ""},
        {"cancel", ""},               {"buy", "AAPL"},
    };
    std::vector<std::vector<std::string>> args;
    for (auto a : cases) {
        a.insert(a.begin(), {"-c", config_, "--json"});
        a.push_back("--submit");
        args.push_back(a);
    }
    auto runs = cli_all(args);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(fmt::format("case {}: {}", i, fmt::join(cases[i], " ")));
        EXPECT_EQ(runs[i].exit_status, 2) << runs[i].err;
        EXPECT_EQ(runs[i].out, "");
        EXPECT_EQ(error_object(runs[i])["error"]["kind"], "usage");
    }
    EXPECT_TRUE(sim_->requests().empty());
}

}  // namespace
}  // namespace quennet
