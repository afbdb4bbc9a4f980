// The real quennet-cli binary in JSON mode and its search and quote commands against the DXtrade
// simulator serving the demo scenario: every document checked against the schema in schema/ and
// against the scenario, the error objects of failed runs, quotes that come, never come or are for
// an unknown symbol, a watch ended by Ctrl+C, standard output that cannot be written, and a
// credential file that cannot be rewritten. Each connect waits several seconds, so the runs of one
// test go at once.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/credential_entries.hpp"
#include "support/dxtrade_harness.hpp"
#include "support/json_schema.hpp"
#include "support/ports.hpp"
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
using testing::read_text;


class CliJson : public testing::CredentialEntriesTest {
protected:
    CliJson() : CredentialEntriesTest("ostrova.demo") {}

    void SetUp() override {
        CredentialEntriesTest::SetUp();
        if (IsSkipped()) return;
        scenario_ = json::parse(read_text(QUENNET_SOURCE_DIR "/sim/scenarios/dxtrade/demo.json"));
        auto scenario = testing::dxtrade_scenario_file("demo.json");
        // AAPL quotes; MSFT has market data that never brings a quote; anything else is unknown.
        scenario.market_data = {
            {"AAPL", {{"quote", {{"bid", 189.25}, {"ask", 189.27}, {"markPrice", 189.26}, {"date", 1765880000123}}}}},
            {"MSFT", {{"summary", json::object()}}},
        };
        sim_ = testing::start_dxtrade_sim(std::move(scenario));
        ASSERT_TRUE(sim_);
        config_ = write_config("config.toml", sim_->base_url(), "paper-trading-2024");
    }

    std::string write_config(const char* name, const std::string& base_url, const std::string& password) const {
        return dir_.write(name, testing::config_text({.base_url = base_url,
                                                      .username = "ostrova.demo",
                                                      .password = password,
                                                      .allow_live = false}))
            .string();
    }

    static testing::ProcessOptions options() {
        testing::ProcessOptions o;
        o.env.emplace("APPDATA", std::nullopt);
        o.env.emplace("XDG_CONFIG_HOME", std::nullopt);
        o.env.emplace("QUENNET_DEBUG", std::nullopt);
        o.timeout = 60s;
        return o;
    }

    // The binary with these arguments (the configuration is the caller's to name).
    static ProcessResult cli(std::vector<std::string> args) {
        args.insert(args.begin(), QUENNET_CLI_PATH);
        return testing::run_process(args, options());
    }

    // Several runs at once, results in the order given.
    static std::vector<ProcessResult> cli_all(const std::vector<std::vector<std::string>>& runs) {
        std::vector<std::future<ProcessResult>> started;
        for (const auto& args : runs) started.push_back(std::async(std::launch::async, [args] { return cli(args); }));
        std::vector<ProcessResult> results;
        for (auto& f : started) results.push_back(f.get());
        return results;
    }

    // A shell line with $CLI standing for the binary and $CONFIG for the configuration.
    ProcessResult shell(const std::string& line) const {
        auto o = options();
        o.env["CLI"] = QUENNET_CLI_PATH;
        o.env["CONFIG"] = config_;
        return testing::run_process({"/bin/bash", "-c", line}, o);
    }

    std::string connecting() const { return "Connecting to " + sim_->base_url() + "...\n"; }

    testing::TempDir dir_;
    json scenario_;
    std::unique_ptr<sim::DxTradeSim> sim_;
    std::string config_;
};

TEST_F(CliJson, SnapshotDocumentsMatchTheSchemaAndTheScenario) {
    // The global options before and after the subcommand.
    auto runs = cli_all({{"--json", "-c", config_, "status"},
                         {"-c", config_, "positions", "--json"},
                         {"orders", "--json", "-c", config_},
                         {"--json", "accounts", "--config", config_}});
    const char* commands[] = {"status", "positions", "orders", "accounts"};
    std::vector<json> docs;
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(commands[i]);
        const auto& r = runs[i];
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.err, connecting());  // the line that text mode prints on standard output
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        EXPECT_EQ(schema_problems(r.out), "");
        docs.push_back(json::parse(r.out, nullptr, false));
        EXPECT_EQ(docs.back()["command"], commands[i]);
        EXPECT_EQ(docs.back()["schema_version"], 2);
    }
    const std::string account = "4718203";
    const json& metrics = scenario_["metrics"][account];
    const json& positions = scenario_["positions"][account];
    const json& orders = scenario_["orders"][account];

    const json& status = docs[0];
    EXPECT_EQ(status["account"]["id"], account);
    EXPECT_EQ(status["account"]["account_code"], "OTR-P-104552");
    EXPECT_EQ(status["account"]["paper_money"], true);
    // Every metric, at full precision.
    for (const auto& [wire, key] : {std::pair{"equity", "equity"}, {"availableFunds", "available_funds"},
                                    {"openPl", "open_pl"}, {"cashWithoutLoan", "cash_without_loan"},
                                    {"maintenanceMargin", "maintenance_margin"}, {"dayNetPl", "day_net_pl"}}) {
        EXPECT_EQ(status["metrics"][key], metrics[wire]) << key;
    }
    EXPECT_EQ(status["position_count"], positions.size());
    EXPECT_EQ(status["order_count"], orders.size());

    const json& held = docs[1]["positions"];
    ASSERT_EQ(held.size(), positions.size());
    for (size_t i = 0; i < held.size(); ++i) {
        EXPECT_EQ(held[i]["uid"], positions[i]["uid"]);
        EXPECT_EQ(held[i]["quantity"].get<double>(), positions[i]["quantity"].get<double>());
        EXPECT_EQ(held[i]["cost_basis"].get<double>(), positions[i]["costBasis"].get<double>());
        EXPECT_EQ(held[i]["position_key"]["position_code"], positions[i]["positionKey"]["positionCode"]);
    }
    EXPECT_EQ(held[0]["time"], "2025-12-16T13:00:00.000Z");

    const json& working = docs[2]["orders"];
    ASSERT_EQ(working.size(), orders.size());
    for (size_t i = 0; i < working.size(); ++i) {
        const json& id = orders[i]["orderId"];
        EXPECT_EQ(working[i]["order_id"], id.is_string() ? id.get<std::string>() : id.dump());
        EXPECT_EQ(working[i]["order_code"], orders[i]["orderCode"]);
        EXPECT_EQ(working[i]["version"], orders[i]["version"]);
        ASSERT_EQ(working[i]["legs"].size(), orders[i]["legs"].size());
        EXPECT_EQ(working[i]["legs"][0]["quantity"].get<double>(), orders[i]["legs"][0]["quantity"].get<double>());
        // The fields the text table leaves out are there too.
        EXPECT_EQ(working[i]["account"], account);
    }
    // A free value as the platform sent it, the time in force, and a record time as UTC text.
    EXPECT_EQ(working[1]["instruments"], orders[1]["instruments"]);
    EXPECT_EQ(working[1]["time_in_force"], "GTC");
    EXPECT_EQ(working[1]["created_time"], "2025-12-16T14:10:00.000Z");

    const json& accounts = docs[3];
    EXPECT_EQ(accounts["current_account_id"], account);
    ASSERT_EQ(accounts["accounts"].size(), scenario_["accounts"].size());
    for (size_t i = 0; i < accounts["accounts"].size(); ++i) {
        EXPECT_EQ(accounts["accounts"][i]["id"], scenario_["accounts"][i]["id"].dump());
        EXPECT_EQ(accounts["accounts"][i]["paper_money"], scenario_["accounts"][i]["paperMoney"]);
    }
}

// The figures read alike on both brokers: an order's quantities positive with its side (a stop
// order that names no side, a partly filled sell), its stop price from its leg, the account each
// order belongs to, and a short position's cost with the sign of its quantity.
TEST_F(CliJson, DocumentsFollowOneConvention) {
    auto runs = cli_all({{"--json", "-c", config_, "orders"}, {"--json", "-c", config_, "positions"}});
    for (const auto& r : runs) {
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(schema_problems(r.out), "");
    }
    const json orders = json::parse(runs[0].out, nullptr, false)["orders"];
    ASSERT_EQ(orders.size(), 3u) << runs[0].out;
    struct Expected {
        const char* side;
        double quantity;
        json limit_price, stop_price, filled, remaining, average;
    };
    const Expected expected[] = {
        {"BUY", 50, 185.5, nullptr, 0.0, 50.0, nullptr},
        {"SELL", 20, nullptr, 265.0, 0.0, 20.0, nullptr},  // STOP: quantity -20 and no side on the wire
        {"SELL", 30, 612.25, nullptr, 10.0, 20.0, 612.25},  // partly filled: quantity -30 on the wire
    };
    for (size_t i = 0; i < orders.size(); ++i) {
        SCOPED_TRACE(orders[i]["order_id"].dump());
        EXPECT_EQ(orders[i]["account_id"], "4718203");
        EXPECT_EQ(orders[i]["side"], expected[i].side);
        EXPECT_EQ(orders[i]["quantity"], expected[i].quantity);
        EXPECT_EQ(orders[i]["limit_price"], expected[i].limit_price);
        EXPECT_EQ(orders[i]["stop_price"], expected[i].stop_price);
        EXPECT_EQ(orders[i]["filled_quantity"], expected[i].filled);
        EXPECT_EQ(orders[i]["remaining_quantity"], expected[i].remaining);
        EXPECT_EQ(orders[i]["average_price"], expected[i].average);
        EXPECT_GT(orders[i]["legs"][0]["quantity"].get<double>(), 0);
    }
    const json positions = json::parse(runs[1].out, nullptr, false)["positions"];
    ASSERT_GE(positions.size(), 3u) << runs[1].out;
    EXPECT_EQ(positions[0]["quantity"], 100.0);
    EXPECT_EQ(positions[0]["cost"], 19042.0);
    EXPECT_EQ(positions[2]["symbol"], "TSLA");
    EXPECT_EQ(positions[2]["quantity"], -20.0);
    EXPECT_EQ(positions[2]["cost"], -5006.4);
}

TEST_F(CliJson, SearchListsTheMatchesOrNone) {
    auto runs = cli_all({{"-c", config_, "--json", "search", "apple"},
                         {"-c", config_, "search", "--json", "zzzz"},
                         {"-c", config_, "search", "zzzz"}});
    for (const auto& r : runs) {
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_status, 0) << r.err;
    }
    EXPECT_EQ(schema_problems(runs[0].out), "");
    const json found = json::parse(runs[0].out, nullptr, false);
    EXPECT_EQ(found["query"], "apple");
    ASSERT_EQ(found["matches"].size(), 1u) << runs[0].out;
    EXPECT_EQ(found["matches"][0]["symbol"], "AAPL");
    EXPECT_EQ(found["matches"][0]["description"], "Apple Inc. Common Stock");
    EXPECT_EQ(found["matches"][0]["instrument_type"], "STOCK");
    EXPECT_EQ(found["matches"][0]["id"], "30001");
    EXPECT_EQ(found["matches"][0]["instrument"]["trading_hours"], "09:30-16:00 America/New_York");

    EXPECT_EQ(schema_problems(runs[1].out), "");
    EXPECT_EQ(json::parse(runs[1].out, nullptr, false)["matches"], json::array());

    EXPECT_EQ(runs[2].out, connecting() + "Symbol       Type         Id         Description\n" + std::string(60, '-') + "\n");
    EXPECT_EQ(runs[2].err, "");
}

TEST_F(CliJson, QuoteNamesEverySymbolWithoutAQuote) {
    auto runs = cli_all({{"-c", config_, "quote", "AAPL"},
                         {"-c", config_, "--json", "quote", "AAPL", "MSFT"},
                         {"-c", config_, "quote", "ZZZZ", "--json"}});
    for (const auto& r : runs) ASSERT_FALSE(r.timed_out);

    EXPECT_EQ(runs[0].exit_status, 0) << runs[0].err;
    EXPECT_EQ(runs[0].out, connecting() +
                               "Symbol                Bid          Ask         Last  Time\n"
                               "AAPL               189.25       189.27       189.26  2025-12-16T10:13:20.123Z\n");
    EXPECT_LT(runs[0].elapsed, 9s);  // no wait for the time-out once every symbol has its quote

    // The quote that came is printed; the one that never comes is named after 10 s.
    EXPECT_EQ(runs[1].exit_status, 1);
    EXPECT_EQ(schema_problems(runs[1].out), "");
    const json doc = json::parse(runs[1].out, nullptr, false);
    ASSERT_EQ(doc["quotes"].size(), 1u);
    EXPECT_EQ(doc["quotes"][0], json::parse(R"({"symbol":"AAPL","bid":189.25,"ask":189.27,"last":189.26,
                                                 "time":"2025-12-16T10:13:20.123Z","delayed":false})"));
    json error = error_object(runs[1]);
    EXPECT_EQ(error["error"]["kind"], "timeout");
    EXPECT_EQ(error["error"]["message"], "No quote for MSFT within 10 s");
    EXPECT_GE(runs[1].elapsed, 10s);

    EXPECT_EQ(runs[2].exit_status, 1);
    EXPECT_EQ(json::parse(runs[2].out, nullptr, false)["quotes"], json::array());
    error = error_object(runs[2]);
    EXPECT_EQ(error["error"]["kind"], "timeout");
    EXPECT_EQ(error["error"]["symbols"], json::parse(R"([{"symbol":"ZZZZ","reason":null}])"));
}

TEST_F(CliJson, QuoteWatchPrintsEveryUpdateUntilCtrlC) {
    const std::string pid_file = (dir_.path() / "pid").string();
    auto run = std::async(std::launch::async, [&] {
        auto o = options();
        o.env["PID_FILE"] = pid_file;
        return testing::run_process({"/bin/bash", "-c", R"(echo $$ > "$PID_FILE"; exec "$@")", "bash", QUENNET_CLI_PATH,
                                     "-c", config_, "quote", "AAPL", "--watch", "--json"},
                                    o);
    });
    // The first quote follows the market-data subscription; two updates follow it.
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (testing::requests_to(*sim_, "/api/marketdata").empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(50ms);
    ASSERT_FALSE(testing::requests_to(*sim_, "/api/marketdata").empty());
    std::this_thread::sleep_for(500ms);
    sim_->push("QUOTE", json::parse(R"([{"symbol":"AAPL","bid":189.3,"ask":189.32,"markPrice":189.31,"date":1765880001000}])"));
    sim_->push("QUOTE", json::parse(R"([{"symbol":"MSFT","bid":1,"ask":2,"markPrice":1.5,"date":1765880001500}])"));
    sim_->push("QUOTE", json::parse(R"([{"symbol":"AAPL","bid":189.4,"markPrice":189.41,"date":1765880002000}])"));
    std::this_thread::sleep_for(500ms);
    const int pid = std::stoi(read_text(pid_file));
    const auto interrupted = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(pid, SIGINT), 0);
    auto r = run.get();
    const auto took = std::chrono::steady_clock::now() - interrupted;

    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_LT(took, 1s);
    EXPECT_EQ(schema_problems(r.out, "quote_update"), "");
    // One line per update of the symbol asked for, in order; MSFT's is not asked for.
    std::vector<json> bids;
    for (const auto& line : lines_of(r.out)) bids.push_back(json::parse(line, nullptr, false)["quote"]["bid"]);
    EXPECT_EQ(bids, (std::vector<json>{189.25, 189.3, 189.4})) << r.out;
    EXPECT_EQ(r.err, connecting());
}

// A trade alone keeps the last bid and ask, in text and in JSON; a symbol silent for 10 s gets one
// line that marks it stale, with its last prices.
TEST_F(CliJson, QuoteWatchMergesUpdatesAndMarksASilentSymbolStale) {
    const std::string text_pid = (dir_.path() / "text.pid").string();
    const std::string json_pid = (dir_.path() / "json.pid").string();
    auto watch = [&](const std::string& pid_file, bool as_json) {
        return std::async(std::launch::async, [this, pid_file, as_json] {
            auto o = options();
            o.env["PID_FILE"] = pid_file;
            std::vector<std::string> args = {"/bin/bash", "-c", R"(echo $$ > "$PID_FILE"; exec "$@")", "bash",
                                             QUENNET_CLI_PATH, "-c", config_, "quote", "AAPL", "--watch"};
            if (as_json) args.push_back("--json");
            return testing::run_process(args, o);
        });
    };
    auto text_run = watch(text_pid, false);
    auto json_run = watch(json_pid, true);
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (testing::requests_to(*sim_, "/api/marketdata").size() < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(50ms);
    ASSERT_EQ(testing::requests_to(*sim_, "/api/marketdata").size(), 2u);
    std::this_thread::sleep_for(500ms);
    sim_->push("TRADE", json::parse(R"([{"symbol":"AAPL","last":189.3,"time":1765880001000}])"));
    std::this_thread::sleep_for(11s);
    for (const auto& pid_file : {text_pid, json_pid}) ASSERT_EQ(kill(std::stoi(read_text(pid_file)), SIGINT), 0);
    auto text = text_run.get();
    auto doc = json_run.get();
    for (const auto* r : {&text, &doc}) {
        ASSERT_FALSE(r->timed_out);
        EXPECT_EQ(r->exit_status, 0) << r->err;
    }
    // Each watch's subscription pushes the first quote to every open stream: one watch may show it twice.
    const std::string first = "AAPL               189.25       189.27       189.26  2025-12-16T10:13:20.123Z";
    auto text_lines = lines_of(text.out);
    ASSERT_GE(text_lines.size(), 5u) << text.out;
    EXPECT_EQ(text_lines[1], "Symbol                Bid          Ask         Last  Time");
    for (size_t i = 2; i + 2 < text_lines.size(); ++i) EXPECT_EQ(text_lines[i], first) << text.out;
    EXPECT_EQ(text_lines[text_lines.size() - 2], "AAPL               189.25       189.27        189.3  2025-12-16T10:13:21.000Z");
    EXPECT_EQ(text_lines.back(), "AAPL               189.25       189.27        189.3  2025-12-16T10:13:21.000Z  stale");

    EXPECT_EQ(schema_problems(doc.out, "quote_update"), "");
    const auto lines = lines_of(doc.out);
    ASSERT_GE(lines.size(), 3u) << doc.out;
    const std::string head = R"({"schema_version":2,"command":"quote","quote":)";
    const std::string merged =
        R"({"symbol":"AAPL","bid":189.25,"ask":189.27,"last":189.3,"time":"2025-12-16T10:13:21.000Z","delayed":false})";
    EXPECT_EQ(json::parse(lines[0])["quote"]["last"], 189.26);
    EXPECT_EQ(json::parse(lines[lines.size() - 2]), json::parse(head + merged + R"(,"stale":false})"));
    EXPECT_EQ(json::parse(lines.back()), json::parse(head + merged + R"(,"stale":true})"));
}

TEST_F(CliJson, QuoteWatchEndsWhenTheStreamIsLost) {
    auto run = std::async(std::launch::async,
                          [&] { return cli({"-c", config_, "quote", "AAPL", "--watch", "--reconnect-for", "0"}); });
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (testing::requests_to(*sim_, "/api/marketdata").empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(50ms);
    std::this_thread::sleep_for(500ms);
    sim_->drop_streams();
    auto r = run.get();
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, connecting() +
                         "Symbol                Bid          Ask         Last  Time\n"
                         "AAPL               189.25       189.27       189.26  2025-12-16T10:13:20.123Z\n");
    EXPECT_EQ(lines_of(r.err).back(), "The quote stream disconnected");
}

TEST_F(CliJson, FailuresEndWithOneErrorObject) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* kind;
        const char* message_start;
    };
    const std::string broken = dir_.write("broken.toml", "[broker\n").string();
    const std::string refused = write_config("refused.toml", sim_->base_url(), "wrong-password");
    const std::string unreachable =
        write_config("unreachable.toml", fmt::format("http://127.0.0.1:{}", testing::closed_port()), "pw");
    const std::vector<Case> cases = {
        {{"--json", "status", "extra"}, 2, "usage", "The following argument was not expected: extra"},
        {{"--json", "-c", broken, "status"}, 1, "config", "Error loading config: config error: Failed to parse"},
        {{"--json", "-c", unreachable, "positions"}, 1, "connection", "Connection failed: HTTP error:"},
        {{"--json", "-c", refused, "orders"}, 1, "login", "Connection failed: login failed: Login failed:"},
        {{"--json", "-c", config_, "probe-history"}, 2, "usage", "probe-history prints its own JSON"},
        // The platform answers the search with an error status: the broker's refusal.
        {{"--json", "-c", config_, "search", "apple"}, 1, "broker_rejected", "Search failed: HTTP error: HTTP 500 from "},
    };
    sim_->fail_endpoint("/api/suggest", 500, "search is down");
    for (const auto& c : cases) {  // one after the other: the refused login changes the stored password
        SCOPED_TRACE(::testing::PrintToString(c.args));
        auto r = cli(c.args);
        EXPECT_EQ(r.exit_status, c.status);
        EXPECT_EQ(r.out, "");
        json error = error_object(r);
        EXPECT_EQ(error["error"]["kind"], c.kind) << r.err;
        EXPECT_TRUE(error["error"]["message"].get<std::string>().starts_with(c.message_start)) << r.err;
    }
}

TEST_F(CliJson, OutputThatCannotBeWritten) {
    struct Case {
        const char* line;
        int status;
        const char* err_end;  // the end of standard error
        bool at_once;         // ends before connecting
    };
    const Case cases[] = {
        {R"("$CLI" -c "$CONFIG" status >/dev/full)", 1, "Failed to write output: No space left on device\n", true},
        {R"("$CLI" -c "$CONFIG" --json accounts >/dev/full)", 1,
         "{\"error\":{\"kind\":\"output\",\"message\":\"Failed to write output: No space left on device\"}}\n", false},
        // The reader is gone before the first line: the program ends quietly, with status 0.
        {R"("$CLI" -c "$CONFIG" status | true; exit ${PIPESTATUS[0]})", 0, "", true},
        // The reader leaves after the first line of a watch: the next update ends the program.
        {R"("$CLI" -c "$CONFIG" quote AAPL --watch | head -n 1; exit ${PIPESTATUS[0]})", 0, "", false},
    };
    std::vector<std::future<ProcessResult>> runs;
    for (const auto& c : cases) runs.push_back(std::async(std::launch::async, [&] { return shell(c.line); }));
    // Updates for the watch until it has gone.
    for (int i = 0; i < 200 && runs[3].wait_for(100ms) != std::future_status::ready; ++i)
        sim_->push("QUOTE", json::parse(fmt::format(R"([{{"symbol":"AAPL","bid":{},"date":1765880001000}}])", 190 + i)));
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].line);
        auto r = runs[i].get();
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_status, cases[i].status) << r.err;
        EXPECT_TRUE(r.err.ends_with(cases[i].err_end)) << r.err;
        if (cases[i].at_once) {
            EXPECT_LT(r.elapsed, 2s);
        }
        if (cases[i].status == 0) {
            EXPECT_EQ(r.err, "");
        }
    }
}

TEST_F(CliJson, CredentialsLeftInAFileThatCannotBeRewrittenAreWarnedAbout) {
    testing::TempDir folder;
    const std::string config = folder.write("config.toml", testing::config_text({.base_url = fmt::format(
                                                                                     "http://127.0.0.1:{}",
                                                                                     testing::closed_port()),
                                                                                 .username = "ostrova.demo",
                                                                                 .password = "paper-trading-2024"}))
                                   .string();
    ASSERT_EQ(chmod(folder.path().c_str(), 0555), 0);
    std::vector<std::string> argv = {QUENNET_CLI_PATH, "-c", config, "status"};
    // Root writes anywhere; without the capability that lets it, the folder's mode holds.
    if (geteuid() == 0) argv.insert(argv.begin(), {"/usr/bin/setpriv", "--inh-caps=-dac_override", "--bounding-set=-dac_override"});
    auto r = testing::run_process(argv, options());
    chmod(folder.path().c_str(), 0755);

    EXPECT_EQ(r.exit_status, 1);  // the load went on: the connect is what fails
    const auto err = lines_of(r.err);
    ASSERT_EQ(err.size(), 2u) << r.err;
    EXPECT_TRUE(err[0].starts_with("Warning: the login name and password remain in the configuration file in plain "
                                   "text; it could not be rewritten without them: Failed to write " + config + ": "))
        << err[0];
    EXPECT_TRUE(err[0].ends_with("Permission denied")) << err[0];
    EXPECT_TRUE(err[1].starts_with("Connection failed: ")) << err[1];
    EXPECT_NE(read_text(config).find("paper-trading-2024"), std::string::npos);
}

}  // namespace
}  // namespace quennet
