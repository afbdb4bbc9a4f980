// Faults while probe-history listens to the Interactive Brokers workers, seen through the real
// quennet-cli binary: the window still closes after 10 seconds with its summary and status 0,
// the workers say which of them ended, and nothing partial is printed as an order.

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../ibkr_cli/probe_order.hpp"
#include "cli_run.hpp"
#include "support/text_file.hpp"
#include "tws/frame_reader.hpp"
#include "tws_server_messages.hpp"

namespace quennet::faults {
namespace {

constexpr int kPnlRequest = 92;

using testing::lines_of;

// True when `tail` holds every line of `required` and otherwise only lines of `optional`, each
// at most once, all in the order the two lists give together (`order`).
bool tail_matches(const std::vector<std::string>& tail, const std::vector<std::string>& order,
                  const std::vector<std::string>& required) {
    std::size_t at = 0;
    for (const auto& line : tail) {
        while (at < order.size() && order[at] != line) ++at;
        if (at == order.size()) return false;
        ++at;
    }
    for (const auto& line : required) {
        if (std::find(tail.begin(), tail.end(), line) == tail.end()) return false;
    }
    return true;
}

struct ProbeCase {
    std::string name;
    // Done to the gateway two seconds into the listening window.
    std::function<void(sim::TwsGateway&)> fault;
    // Lines after "POST sent, listening for WS response...": every one of `required`, and any of
    // the others, in the order of `order`; {addr} stands for the gateway's address.
    std::vector<std::string> order;
    std::vector<std::string> required;
    // Standard output after the "Connecting to" line.
    std::string out = "No ORDERS events received within 10s after POST.\n";
};

using testing::read_text;

const std::string kPnlExit = "[ibkr] P&L stream thread exited";
const std::string kPollExit = "[ibkr] position polling thread exited";
const std::string kPositionsEvent = "[ws] other event: Discriminant(4)";

// The first position poll falls on the end of the window (both 10 seconds after the workers
// start): it shows as a Positions event, or as the polling worker's exit when it comes after
// the receiver is gone (and before the process ends), or not at all.
std::vector<std::string> with_poll(std::vector<std::string> before) {
    before.push_back(kPositionsEvent);
    before.push_back(kPollExit);
    return before;
}

TEST(IbkrCliFaults, WhileTheProbeListens) {
    const std::string garbage = "HTTP/1.1 400 Bad Request\r\n\r\n";
    const std::vector<ProbeCase> cases = {
        {"silence", [](sim::TwsGateway&) {}, with_poll({}), {}},
        // The connection is re-established; the P&L subscription does not survive it.
        {"reset", [](sim::TwsGateway& gw) { gw.drop_connections(true); }, with_poll({kPnlExit}), {kPnlExit}},
        // The order update stream survives the reconnect: orders pushed on the new connection
        // still reach the probe.
        {"reset, then orders on the new connection",
         [](sim::TwsGateway& gw) {
             gw.drop_connections(true);
             if (gw.wait_for_requests(71, 2, 5000ms)) {
                 std::this_thread::sleep_for(1000ms);
                 test::push_probe_order_and_fill(gw);
             }
         },
         with_poll({kPnlExit}), {kPnlExit}, read_text(QUENNET_FIXTURES_DIR "/ibkr/probe_orders.txt")},
        {"close in the middle of an order",
         [](sim::TwsGateway& gw) {
             sim::TwsOrder order;
             order.order_id = 31;
             order.account = "DU445566";
             order.symbol = "AAPL";
             order.lmt_price = 1.5;
             std::string framed = tws::frame(sim::tws_wire::open_order(178, order));
             gw.inject_raw(framed.substr(0, framed.size() / 2));
             std::this_thread::sleep_for(100ms);
             gw.drop_connections(false);
         },
         with_poll({kPnlExit}), {kPnlExit}},
        // Connectivity between the gateway and its servers lost: the socket stays up.
        {"error 1100", [](sim::TwsGateway& gw) {
             gw.send_notice(-1, 1100, "Connectivity between IB and Trader Workstation has been lost.");
         },
         with_poll({}), {}},
        // Malformed bytes end the connection for good: the next poll cannot read positions.
        {"garbage", [garbage](sim::TwsGateway& gw) { gw.inject_raw(garbage); },
         with_poll({kPnlExit, "[ibkr] failed to fetch positions: bad message length 1213486160; the connection was closed"}),
         {kPnlExit}},
        // The gateway goes away and refuses the reconnects.
        {"gateway gone", [](sim::TwsGateway& gw) { gw.stop(); },
         with_poll({kPnlExit, "[ibkr] failed to fetch positions: No connection to the gateway: the connection was lost "
                              "(connection reset: the gateway closed the connection) and reconnecting failed: connect "
                              "to {addr} failed: Connection refused (os error 111)"}),
         {kPnlExit}},
    };

    struct Run {
        std::unique_ptr<CliAgainstGateway> env;
        std::future<testing::ProcessResult> result;
        std::thread injector;
    };
    std::vector<Run> runs;
    for (const auto& c : cases) {
        Run run{std::make_unique<CliAgainstGateway>(cli_scenario()), {}, {}};
        auto* env = run.env.get();
        run.result = std::async(std::launch::async, [env] { return env->run("probe-history"); });
        run.injector = std::thread([env, fault = c.fault] {
            // The P&L request is the connect's last step; the window opens right after it.
            if (env->gateway.wait_for_requests(kPnlRequest, 1, 20000ms)) {
                std::this_thread::sleep_for(2000ms);
                fault(env->gateway);
            }
        });
        runs.push_back(std::move(run));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        auto r = runs[i].result.get();
        runs[i].injector.join();
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.out, "Connecting to ibkr-gateway...\n" + c.out);
        // Connect, the 10-second window and room for a loaded machine.
        EXPECT_LT(r.elapsed, 16s);
        auto lines = lines_of(r.err);
        ASSERT_GE(lines.size(), 9u) << r.err;
        const std::string& address = runs[i].env->address;
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 9),
                  (std::vector<std::string>{
                      fmt::format("[ibkr] connecting to {} with client_id=2001", address),
                      "[ibkr] connected successfully (server_version=178)",
                      "Orders from WS handshake: 4",
                      "  [handshake] AAPL WORKING chain=11",
                      "  [handshake] TSLA PENDING chain=12",
                      "  [handshake] SPY WORKING chain=13",
                      "  [handshake] NVDA PENDINGCANCEL chain=14",
                      lines[7],
                      "POST sent, listening for WS response...",
                  }));
        EXPECT_TRUE(std::regex_match(lines[7], std::regex(R"(POST /api/orders/historyToOrders from=\d+ to=\d+ \(.+\))")))
            << lines[7];
        const std::vector<std::string> tail(lines.begin() + 9, lines.end());
        auto expand = [&](std::vector<std::string> texts) {
            for (auto& t : texts) t = fmt::format(fmt::runtime(t), fmt::arg("addr", address));
            return texts;
        };
        EXPECT_TRUE(tail_matches(tail, expand(c.order), expand(c.required))) << r.err;
    }
}

}  // namespace
}  // namespace quennet::faults
