// The real quennet-cli with broker_type = "ibkr" against the TWS gateway simulator: the quote
// command (live, delayed, refused, unknown and silent symbols) in text and JSON mode, a status
// whose positions read fails, and an orders watch ended by Ctrl+C. JSON documents are checked
// against the schema in schema/ and against the scenario.
#include <signal.h>

#include <chrono>
#include <future>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../cli_watch/cli_child.hpp"
#include "probe_order.hpp"
#include "support/json_schema.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/text_file.hpp"
#include "tws/frame_reader.hpp"
#include "tws_gateway.hpp"
#include "tws_server_messages.hpp"

namespace quennet {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::lines_of;
using testing::ProcessResult;
using testing::schema_problems;

const std::string kScenario = QUENNET_SOURCE_DIR "/sim/scenarios/tws/ibkr_cli.json";
// Two accounts, a stop order, a partly filled order, a short position, a realised P&L sent unset.
const std::string kDemoScenario = QUENNET_SOURCE_DIR "/sim/scenarios/tws/demo.json";

// The scenario's market data entry for `symbol`.
json market_data(const json& scenario, const std::string& symbol) {
    for (const auto& entry : scenario["market_data"])
        if (entry["symbol"] == symbol) return entry;
    return nullptr;
}

// A simulator serving `scenario`, a configuration naming it, and the binary run against both.
struct Gateway {
    explicit Gateway(const json& scenario) : sim(load(scenario)) {
        port = sim.start(0).value_or(0);
        EXPECT_NE(port, 0);
        config = config_for(2001);
    }

    // A configuration with its own client id: runs at the same time need different ones.
    std::string config_for(int client_id) const {
        return dir
            .write(fmt::format("config-{}.toml", client_id),
                   fmt::format("[broker]\nbroker_type = \"ibkr\"\nbase_url = \"ibkr-gateway\"\n"
                               "gateway_address = \"127.0.0.1:{}\"\nclient_id = {}\n",
                               port, client_id))
            .string();
    }

    static sim::TwsScenario load(const json& scenario) {
        auto s = sim::TwsScenario::from_json(scenario);
        EXPECT_TRUE(s.has_value()) << s.error();
        return s ? *s : sim::TwsScenario{};
    }

    static testing::ProcessOptions options() {
        testing::ProcessOptions o;
        o.env.emplace("APPDATA", std::nullopt);
        o.env.emplace("XDG_CONFIG_HOME", std::nullopt);
        o.env.emplace("HOME", std::nullopt);
        o.env.emplace("QUENNET_DEBUG", std::nullopt);
        o.timeout = 60s;
        return o;
    }

    ProcessResult run(std::vector<std::string> args, int client_id = 2001) const {
        args.insert(args.begin(), {QUENNET_CLI_PATH, "-c", config_for(client_id)});
        return testing::run_process(args, options());
    }

    // Several runs at once (each quote run may wait 10 s), results in the order given.
    std::vector<ProcessResult> run_all(const std::vector<std::vector<std::string>>& runs) const {
        std::vector<std::future<ProcessResult>> started;
        for (size_t i = 0; i < runs.size(); ++i) {
            started.push_back(std::async(std::launch::async, [this, args = runs[i], i] {
                return run(args, 3001 + static_cast<int>(i));
            }));
        }
        std::vector<ProcessResult> results;
        for (auto& f : started) results.push_back(f.get());
        return results;
    }

    testing::TempDir dir;
    sim::TwsGateway sim;
    int port = 0;
    std::string config;
};

json scenario_file() { return json::parse(testing::read_text(kScenario)); }

// The last line of standard error, which in JSON mode is the error object of a failed run.
std::string last_err_line(const ProcessResult& r) {
    auto lines = lines_of(r.err);
    return lines.empty() ? std::string{} : lines.back();
}

TEST(CliIbkrJson, QuoteShowsTheFirstCompleteQuote) {
    const json scenario = scenario_file();
    Gateway gateway(scenario);
    auto runs = gateway.run_all({{"quote", "AAPL"}, {"--json", "quote", "AAPL", "NVDA"}});
    for (const auto& r : runs) {
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_LT(r.elapsed, 9s);  // every symbol has its quote: no wait for the time-out
    }

    // The scenario's starting bid, ask and last of AAPL (189.5, 189.52, 189.51), and the time it came.
    const std::string head = "Connecting to ibkr-gateway...\n"
                             "Symbol                Bid          Ask         Last  Time\n"
                             "AAPL                189.5       189.52       189.51  ";
    ASSERT_TRUE(runs[0].out.starts_with(head)) << runs[0].out;
    EXPECT_TRUE(std::regex_match(runs[0].out.substr(head.size()),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z\n)")))
        << runs[0].out;

    // AAPL live, NVDA delayed: both with the scenario's starting prices, in the order asked for.
    EXPECT_EQ(schema_problems(runs[1].out, "quote_document"), "");
    json doc = json::parse(runs[1].out, nullptr, false);
    ASSERT_EQ(doc["quotes"].size(), 2u) << runs[1].out;
    for (size_t i = 0; i < 2; ++i) {
        json quote = doc["quotes"][i];
        json expected = market_data(scenario, i == 0 ? "AAPL" : "NVDA");
        SCOPED_TRACE(expected["symbol"].get<std::string>());
        EXPECT_EQ(quote["symbol"], expected["symbol"]);
        for (const char* price : {"bid", "ask", "last"}) EXPECT_EQ(quote[price], expected[price]) << price;
    }
}

// Symbols without a quote: refused, unknown to the gateway, or silent. Text mode names the symbol
// on standard error; JSON mode prints an empty quote list and an error object naming it.
TEST(CliIbkrJson, QuoteNamesTheSymbolItCannotQuote) {
    struct Case {
        const char* symbol;
        const char* kind;
        std::string message;  // the text-mode line and the error object's message
        json reason;          // the error object's reason for the symbol
        bool waits;           // ends only after the 10 s wait for a first quote
    };
    const std::string no_permission =
        "no market data permission for TSLA: error 10168: Requested market data is not subscribed. "
        "Delayed market data is not enabled.";
    const std::string unknown = "unknown symbol QZXW: error 200: No security definition has been found for the request";
    const std::vector<Case> cases = {
        {"TSLA", "broker_rejected", "No quote for TSLA: " + no_permission, no_permission, false},
        {"QZXW", "broker_rejected", "No quote for QZXW: " + unknown, unknown, false},
        {"ZVZZT", "timeout", "No quote for ZVZZT within 10 s", nullptr, true},
    };
    Gateway gateway(scenario_file());
    std::vector<std::vector<std::string>> runs;
    for (const auto& c : cases) {
        runs.push_back({"quote", c.symbol});
        runs.push_back({"quote", c.symbol, "--json"});
    }
    auto results = gateway.run_all(runs);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.symbol);
        const ProcessResult& text = results[2 * i];
        const ProcessResult& doc = results[2 * i + 1];
        for (const auto* r : {&text, &doc}) {
            ASSERT_FALSE(r->timed_out);
            EXPECT_EQ(r->exit_status, 1) << r->err;
            if (c.waits) {
                EXPECT_GE(r->elapsed, 10s);
                EXPECT_LT(r->elapsed, 20s);
            } else {
                EXPECT_LT(r->elapsed, 9s);
            }
        }
        EXPECT_EQ(text.out, "Connecting to ibkr-gateway...\n");
        EXPECT_EQ(last_err_line(text), c.message) << text.err;

        EXPECT_EQ(doc.out, R"({"schema_version":2,"command":"quote","quotes":[]})" "\n");
        const std::string error_line = last_err_line(doc);
        EXPECT_EQ(schema_problems(error_line, "error_report"), "") << doc.err;
        json error = json::parse(error_line, nullptr, false);
        EXPECT_EQ(error["error"]["kind"], c.kind) << doc.err;
        EXPECT_EQ(error["error"]["message"], c.message);
        EXPECT_EQ(error["error"]["symbols"], (json::array({{{"symbol", c.symbol}, {"reason", c.reason}}})));
    }
}

// The gateway answers the positions request with an error: the report still shows what was read,
// and the error object names the read that failed.
TEST(CliIbkrJson, StatusWithAFailedPositionsRead) {
    json scenario = scenario_file();
    scenario["faults"] = {{"steps", {{{"message_id", 61}, {"action", "error"}, {"code", 321},
                                      {"text", "Error validating request: positions unavailable"}}}}};
    Gateway gateway(scenario);
    auto r = gateway.run({"--json", "status"});
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(schema_problems(r.out, "status_document"), "");
    json doc = json::parse(r.out, nullptr, false);
    EXPECT_EQ(doc["account"]["id"], "DU445566");
    EXPECT_EQ(doc["metrics"]["equity"], 99000.0);
    EXPECT_EQ(doc["order_count"], 4);

    const std::string error_line = last_err_line(r);
    EXPECT_EQ(schema_problems(error_line, "error_report"), "") << r.err;
    json error = json::parse(error_line, nullptr, false);
    EXPECT_EQ(error["error"]["kind"], "read_failed");
    ASSERT_EQ(error["error"]["reads"].size(), 1u) << error_line;
    EXPECT_EQ(error["error"]["reads"][0]["read"], "positions");
    EXPECT_TRUE(error["error"]["message"].get<std::string>().starts_with("Failed to read positions: ")) << error_line;
}

// One document for the snapshot, one more when the gateway reports a new order; Ctrl+C ends it.
TEST(CliIbkrJson, OrdersWatchEndedByCtrlCPrintsJsonLines) {
    Gateway gateway(scenario_file());
    testing::CliChild child({QUENNET_CLI_PATH, "-c", gateway.config, "orders", "--watch", "--json"},
                            testing::CliChild::Output::Redirected);
    ASSERT_TRUE(child.wait_for_text("\n", 30s)) << child.err();
    gateway.sim.inject_raw(tws::frame(sim::tws_wire::open_order(178, test::probe_order())));
    EXPECT_TRUE(child.wait_for([](const std::string& out) { return lines_of(out).size() >= 2; }, 15s)) << child.out();
    child.signal(SIGINT);
    const auto status = child.wait_exit(5s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << child.err();

    const std::string out = child.out();
    EXPECT_EQ(schema_problems(out, "orders_document"), "");
    const auto lines = lines_of(out);
    ASSERT_GE(lines.size(), 2u) << out;
    json first = json::parse(lines.front(), nullptr, false);
    json last = json::parse(lines.back(), nullptr, false);
    ASSERT_EQ(first["orders"].size(), 4u) << out;
    EXPECT_EQ(first["orders"][0]["order_id"], "11");
    EXPECT_EQ(first["orders"][3]["status"], "PENDINGCANCEL");
    ASSERT_EQ(last["orders"].size(), 5u) << out;
    EXPECT_EQ(last["orders"][4]["order_id"], "21");
    EXPECT_EQ(last["orders"][4]["limit_price"], 150.5);
}

// The figures read as on DXtrade: a stop order's stop price (its aux price) and no limit price, the
// fill figures of an order whose status came after it, the account of each order, and a short
// position's cost negative as its quantity.
TEST(CliIbkrJson, DocumentsFollowOneConvention) {
    Gateway gateway(json::parse(testing::read_text(kDemoScenario)));
    auto runs = gateway.run_all({{"--json", "orders"}, {"--json", "positions"}});
    for (const auto& r : runs) {
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(schema_problems(r.out), "");
    }
    const json orders = json::parse(runs[0].out, nullptr, false)["orders"];
    ASSERT_EQ(orders.size(), 3u) << runs[0].out;
    EXPECT_EQ(orders[0]["stop_price"], nullptr);
    EXPECT_EQ(orders[0]["limit_price"], 140.5);
    EXPECT_EQ(orders[1]["type"], "STOP");
    EXPECT_EQ(orders[1]["side"], "SELL");
    EXPECT_EQ(orders[1]["quantity"], 0.5);
    EXPECT_EQ(orders[1]["stop_price"], 180.0);
    EXPECT_EQ(orders[1]["limit_price"], nullptr);
    EXPECT_EQ(orders[2]["account_id"], "DU222222");
    EXPECT_EQ(orders[2]["filled_quantity"], 2.0);
    EXPECT_EQ(orders[2]["remaining_quantity"], 3.0);
    EXPECT_EQ(orders[2]["average_price"], 411.75);
    for (const auto& order : orders) EXPECT_EQ(order["account_id"], order["account"]);

    const json positions = json::parse(runs[1].out, nullptr, false)["positions"];
    ASSERT_EQ(positions.size(), 2u) << runs[1].out;
    EXPECT_EQ(positions[1]["symbol"], "TSLA");
    EXPECT_EQ(positions[1]["quantity"], -0.5);
    EXPECT_EQ(positions[1]["cost"], -6172839.0);

    // The text report shows the records as they are: the stop order's price column from its (absent) leg.
    auto text = gateway.run({"orders"});
    EXPECT_NE(text.out.find("TSLA         SELL     STOP      0.5       0.00    PENDING\n"), std::string::npos) << text.out;
}

// A realised P&L the gateway sends unset is null in the watched status, not 0.
TEST(CliIbkrJson, AnUnsentRealisedPnlIsNull) {
    Gateway gateway(json::parse(testing::read_text(kDemoScenario)));
    testing::CliChild child({QUENNET_CLI_PATH, "-c", gateway.config, "status", "--watch", "--json"},
                            testing::CliChild::Output::Redirected);
    auto seen = [](const std::string& out, double net) {
        for (const auto& line : lines_of(out)) {
            const json doc = json::parse(line, nullptr, false);
            if (doc.is_object() && doc["metrics"].is_object() && doc["metrics"]["day_net_pl"] == net) return true;
        }
        return false;
    };
    EXPECT_TRUE(child.wait_for([&](const std::string& out) { return seen(out, 12.5) && seen(out, 13.75); }, 30s))
        << child.out() << child.err();
    child.signal(SIGINT);
    ASSERT_TRUE(child.wait_exit(5s).has_value());
    const std::string out = child.out();
    EXPECT_EQ(schema_problems(out, "status_document"), "");
    for (const auto& line : lines_of(out)) {
        const json metrics = json::parse(line, nullptr, false)["metrics"];
        if (metrics["day_net_pl"] == 12.5) {
            EXPECT_EQ(metrics["day_closed_pl"], nullptr) << line;  // sent unset
        }
        if (metrics["day_net_pl"] == 13.75) {
            EXPECT_EQ(metrics["day_closed_pl"], 2.0) << line;
        }
    }
}

// Delayed data is marked on its line and in JSON; live data is not.
TEST(CliIbkrJson, DelayedQuotesAreMarked) {
    Gateway gateway(scenario_file());
    testing::CliChild watch({QUENNET_CLI_PATH, "-c", gateway.config_for(3101), "--json", "quote", "NVDA", "--watch"},
                            testing::CliChild::Output::Redirected);
    auto runs = gateway.run_all({{"quote", "NVDA", "AAPL"}, {"--json", "quote", "AAPL", "NVDA"}});
    for (const auto& r : runs) {
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_status, 0) << r.err;
    }
    const auto lines = lines_of(runs[0].out);
    ASSERT_EQ(lines.size(), 4u) << runs[0].out;
    EXPECT_TRUE(lines[2].starts_with("NVDA                880.1        880.3        880.2  ")) << lines[2];
    EXPECT_TRUE(lines[2].ends_with("Z  delayed")) << lines[2];
    EXPECT_TRUE(lines[3].starts_with("AAPL ")) << lines[3];
    EXPECT_TRUE(lines[3].ends_with("Z")) << lines[3];
    const json doc = json::parse(runs[1].out, nullptr, false);
    ASSERT_EQ(doc["quotes"].size(), 2u) << runs[1].out;
    EXPECT_EQ(doc["quotes"][0]["delayed"], false);
    EXPECT_EQ(doc["quotes"][1]["delayed"], true);

    EXPECT_TRUE(watch.wait_for([](const std::string& out) { return lines_of(out).size() >= 3; }, 30s)) << watch.err();
    watch.signal(SIGINT);
    ASSERT_TRUE(watch.wait_exit(5s).has_value());
    EXPECT_EQ(schema_problems(watch.out(), "quote_update"), "");
    for (const auto& line : lines_of(watch.out())) {
        const json update = json::parse(line, nullptr, false);
        EXPECT_EQ(update["quote"]["delayed"], true) << line;
        EXPECT_EQ(update["stale"], false) << line;
    }
}

// Standard output on a full disk after the order left: one error line, the unknown state naming
// the order's id and the output fault, status 3.
TEST(CliIbkrJson, AnOutputFaultAfterTheOrderLeftIsOneStateUnknownLine) {
    Gateway gateway(scenario_file());
    auto o = Gateway::options();
    o.env["CLI"] = QUENNET_CLI_PATH;
    o.env["CONFIG"] = gateway.dir.write("trade.toml", testing::read_text(gateway.config) + "[account]\nid = \"DU445566\"\n")
                          .string();
    auto r = testing::run_process(
        {"/bin/bash", "-c", R"("$CLI" -c "$CONFIG" --json buy AAPL 1 --limit 150 --submit >/dev/full)"}, o);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 3) << r.err;
    const auto err = lines_of(r.err);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(std::count_if(err.begin(), err.end(), [](const std::string& l) { return l.starts_with("{\"error\""); }), 1)
        << r.err;
    EXPECT_EQ(schema_problems(err.back(), "error_report"), "") << r.err;
    const json e = json::parse(err.back(), nullptr, false);
    EXPECT_EQ(e["error"]["kind"], "state_unknown");
    const std::string id = e["error"]["order_id"];
    EXPECT_EQ(e["error"]["message"], "Order state unknown: the result could not be written to standard output: No "
                                     "space left on device. The platform gave it id " + id +
                                         ". Check quennet-cli orders before sending it again.");
    const auto requests = gateway.sim.requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [](const auto& q) { return q.message_id() == 3; }), 1);
}

}  // namespace
}  // namespace quennet
