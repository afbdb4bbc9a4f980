// The real quennet-cli binary with broker_type = "ibkr" against the TWS gateway simulator:
// exact output of the four reports and of probe-history, and the failures of the connect.

#include <chrono>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "probe_order.hpp"
#include "support/ports.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/text_file.hpp"
#include "tws/frame_reader.hpp"
#include "tws_gateway.hpp"
#include "tws_server_messages.hpp"

namespace quennet {
namespace {

using namespace std::chrono_literals;
using testing::ProcessOptions;
using testing::ProcessResult;

using testing::read_text;

sim::TwsScenario cli_scenario() {
    auto s = sim::TwsScenario::from_file(QUENNET_SOURCE_DIR "/sim/scenarios/tws/ibkr_cli.json");
    EXPECT_TRUE(s.has_value()) << s.error();
    return s ? *s : sim::TwsScenario{};
}

// A simulator, a configuration file naming it, and a way to run the binary against both.
struct CliAgainstGateway {
    explicit CliAgainstGateway(sim::TwsScenario scenario, std::string extra_toml = {}) : gateway(std::move(scenario)) {
        port = gateway.start(0).value_or(0);
        EXPECT_NE(port, 0);
        config_path = dir.write("config.toml", fmt::format("[broker]\n"
                                                           "broker_type = \"ibkr\"\n"
                                                           "base_url = \"ibkr-gateway\"\n"
                                                           "gateway_address = \"127.0.0.1:{}\"\n"
                                                           "{}",
                                                           port, extra_toml))
                          .string();
    }

    ProcessResult run(const std::string& command) const {
        ProcessOptions options;
        // Keep the user's own configuration and keyring out of reach.
        options.env.emplace("APPDATA", std::nullopt);
        options.env.emplace("XDG_CONFIG_HOME", std::nullopt);
        options.env.emplace("HOME", std::nullopt);
        options.env.emplace("QUENNET_DEBUG", std::nullopt);
        options.timeout = 30000ms;
        return testing::run_process({QUENNET_CLI_PATH, "-c", config_path, command}, options);
    }

    [[nodiscard]] std::string connect_lines(int client_id = 2001) const {
        return fmt::format("[ibkr] connecting to 127.0.0.1:{} with client_id={}\n"
                           "[ibkr] connected successfully (server_version=178)\n",
                           port, client_id);
    }

    testing::TempDir dir;
    sim::TwsGateway gateway;
    int port = 0;
    std::string config_path;
};

TEST(CliIbkr, Status) {
    CliAgainstGateway env(cli_scenario());
    auto r = env.run("status");
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out,
              "Connecting to ibkr-gateway...\n"
              "=== Account Status ===\n"
              "Account:  DU445566 (DU445566)\n"
              "Type:     Paper\n"
              "Currency: USD\n"
              "\n"
              "--- Metrics ---\n"
              "Equity:              99000.00\n"
              "Cash Balance:        25000.50\n"
              "Available Funds:     15000.00\n"
              "Open P&L:             -321.50\n"
              "Initial Margin:       1234.56\n"
              "\n"
              "Positions: 3\n"
              "Orders:    4\n");
    EXPECT_EQ(r.err, env.connect_lines());
}

TEST(CliIbkr, Positions) {
    CliAgainstGateway env(cli_scenario());
    auto r = env.run("positions");
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out,
              "Connecting to ibkr-gateway...\n"
              "Symbol          Qty         Cost   Cost Basis\n"
              "----------------------------------------------\n"
              "AAPL          100.0     15025.00       150.25\n"
              "TSLA          -20.0      4910.00       245.50\n"
              "NVDA            0.5       440.10       880.20\n");
    EXPECT_EQ(r.err, env.connect_lines());
}

// Orders without legs show their own quantity and limit price.
TEST(CliIbkr, Orders) {
    CliAgainstGateway env(cli_scenario());
    auto r = env.run("orders");
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out,
              "Connecting to ibkr-gateway...\n"
              "Symbol       Side     Type      Qty      Price     Status\n"
              "----------------------------------------------------------\n"
              "AAPL          BUY    LIMIT     10.0     140.50    WORKING\n"
              "TSLA         SELL     STOP      5.0       0.00    PENDING\n"
              "SPY           BUY   MARKET      3.0       0.00    WORKING\n"
              "NVDA         SELL    TRAIL      2.0       0.00 PENDINGCANCEL\n");
    EXPECT_EQ(r.err, env.connect_lines());
}

TEST(CliIbkr, Accounts) {
    CliAgainstGateway env(cli_scenario(), "[account]\nid = \"DU778899\"\n");
    auto r = env.run("accounts");
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out,
              "Connecting to ibkr-gateway...\n"
              "=== Accounts ===\n"
              "  DU445566 (DU445566) - Paper \n"
              "  DU778899 (DU778899) - Paper  *\n");
    EXPECT_EQ(r.err, env.connect_lines());
}

TEST(CliIbkr, EmptyAccount) {
    sim::TwsScenario scenario;
    scenario.accounts = {"DU1"};
    CliAgainstGateway env(scenario, "client_id = 17\n");
    struct Case {
        const char* command;
        std::string out;
    };
    const Case cases[] = {
        {"status", "=== Account Status ===\nAccount:  DU1 (DU1)\nType:     Paper\nCurrency: USD\n\n"
                   "Positions: 0\nOrders:    0\n"},
        {"positions", "No open positions.\n"},
        {"orders", "No pending orders.\n"},
    };
    for (const auto& c : cases) {
        auto r = env.run(c.command);
        EXPECT_EQ(r.exit_status, 0) << c.command;
        EXPECT_EQ(r.out, "Connecting to ibkr-gateway...\n" + c.out) << c.command;
        EXPECT_EQ(r.err, env.connect_lines(17)) << c.command;
    }
}

TEST(CliIbkr, LiveAccountRefused) {
    sim::TwsScenario scenario;
    scenario.accounts = {"U1234567"};
    CliAgainstGateway env(scenario);
    auto r = env.run("status");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "Connecting to ibkr-gateway...\n");
    EXPECT_EQ(r.err, env.connect_lines() +
                         "Connection failed: live account guard: account U1234567 is not a paper account "
                         "(paperMoney=Some(false)). Set allow_live = true to trade on live accounts.\n");
}

TEST(CliIbkr, UnreachableGateway) {
    testing::TempDir dir;
    const int port = testing::closed_port();
    auto path = dir.write("config.toml", fmt::format("[broker]\nbroker_type = \"ibkr\"\nbase_url = \"ibkr-gateway\"\n"
                                                     "gateway_address = \"127.0.0.1:{}\"\n",
                                                     port));
    ProcessOptions options;
    options.env.emplace("APPDATA", std::nullopt);
    options.env.emplace("XDG_CONFIG_HOME", std::nullopt);
    options.env.emplace("HOME", std::nullopt);
    auto r = testing::run_process({QUENNET_CLI_PATH, "-c", path.string(), "positions"}, options);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "Connecting to ibkr-gateway...\n");
    EXPECT_EQ(r.err, fmt::format("[ibkr] connecting to 127.0.0.1:{0} with client_id=2001\n"
                                 "Connection failed: config error: Failed to connect to TWS/Gateway at 127.0.0.1:{0} "
                                 "(client_id=2001): connect to 127.0.0.1:{0} failed: Connection refused (os error 111)"
                                 " \u2014 is TWS/Gateway running and accepting API connections?\n",
                                 port));
}

TEST(CliIbkr, ProbeHistoryPrintsOrdersFromTheOrderStream) {
    CliAgainstGateway env(cli_scenario());
    auto running = std::async(std::launch::async, [&] { return env.run("probe-history"); });
    // The P&L request is the last step of the connect; the probe then listens for 10 seconds.
    ASSERT_TRUE(env.gateway.wait_for_requests(92, 1, 10000ms));
    std::this_thread::sleep_for(2000ms);
    test::push_probe_order_and_fill(env.gateway);
    auto r = running.get();

    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "Connecting to ibkr-gateway...\n" + read_text(QUENNET_FIXTURES_DIR "/ibkr/probe_orders.txt"));
    std::vector<std::string> lines = testing::lines_of(r.err);
    // The first position poll comes 10 seconds after the workers start, and the window closes 10
    // seconds after the request: the poll falls on the window's end. Arriving in time, it shows as
    // a Positions event; arriving after the receiver is gone, the polling worker ends at that send
    // and says so, when the process has not ended first; or nothing shows.
    if (lines.size() == 10) {
        EXPECT_TRUE(lines.back() == "[ws] other event: Discriminant(4)" ||
                    lines.back() == "[ibkr] position polling thread exited")
            << lines.back();
        lines.pop_back();
    }
    ASSERT_EQ(lines.size(), 9u) << r.err;
    EXPECT_EQ(lines[0] + "\n" + lines[1] + "\n", env.connect_lines());
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.begin() + 7),
              (std::vector<std::string>{
                  "Orders from WS handshake: 4",
                  "  [handshake] AAPL WORKING chain=11",
                  "  [handshake] TSLA PENDING chain=12",
                  "  [handshake] SPY WORKING chain=13",
                  "  [handshake] NVDA PENDINGCANCEL chain=14",
              }));
    EXPECT_TRUE(std::regex_match(lines[7], std::regex(R"(POST /api/orders/historyToOrders from=\d+ to=\d+ \(.+ -> .+\))")))
        << lines[7];
    EXPECT_EQ(lines[8], "POST sent, listening for WS response...");
}

}  // namespace
}  // namespace quennet
