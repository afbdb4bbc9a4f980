// Faults at every step of the Interactive Brokers connect, and while the workers run, seen
// through the real quennet-cli binary: the exact output, the exit status and the time taken.
// The runs of one table go side by side, since most of them wait out a time-out.

#include <chrono>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cli_run.hpp"
#include "support/time_scale.hpp"

namespace quennet::faults {
namespace {

using sim::TwsStepAction;
using sim::TwsStepFault;

// The connect's steps, by the message the gateway answers (0: the handshake, 71: startApi).
constexpr int kHandshake = 0;
constexpr int kStartApi = 71;
constexpr int kManagedAccounts = 17;
constexpr int kPositions = 61;
constexpr int kOpenOrders = 16;
constexpr int kAccountSummary = 62;
constexpr int kPnl = 92;

// The library's fixed waits as the binary uses them.
constexpr auto kHandshakeWait = 10s;
constexpr auto kRequestWait = 15s;
// Room for start-up, the other steps and a loaded machine.
constexpr auto kSlack = 6s;

const std::string kNotRunning = " \u2014 is TWS/Gateway running and accepting API connections?";
const std::string kRejected =
    " \u2014 TWS/Gateway may have rejected the connection (duplicate client_id, or handshake failed). Check that TWS "
    "is running and API connections are enabled.";
const std::string kGarbage = "HTTP/1.1 400 Bad Request\r\n\r\n";
const std::string kConnectivityLost = "Connectivity between IB and Trader Workstation has been lost.";

const std::string kAccount = "=== Account Status ===\nAccount:  DU445566 (DU445566)\nType:     Paper\nCurrency: USD\n";
const std::string kMetrics =
    "\n--- Metrics ---\n"
    "Equity:              99000.00\n"
    "Cash Balance:        25000.50\n"
    "Available Funds:     15000.00\n"
    "Open P&L:             -321.50\n"
    "Initial Margin:       1234.56\n";

std::string counts(int positions, int orders) {
    return fmt::format("\nPositions: {}\nOrders:    {}\n", positions, orders);
}

TwsStepFault fault(int step, TwsStepAction action) {
    TwsStepFault f;
    f.message_id = step;
    f.action = action;
    return f;
}

TwsStepFault close_after(int step, int messages) {
    TwsStepFault f = fault(step, TwsStepAction::Close);
    f.after_messages = messages;
    return f;
}

TwsStepFault error(int step, int code, std::string text) {
    TwsStepFault f = fault(step, TwsStepAction::Error);
    f.code = code;
    f.text = std::move(text);
    return f;
}

TwsStepFault garbage(int step) {
    TwsStepFault f = fault(step, TwsStepAction::Garbage);
    f.text = kGarbage;
    return f;
}

struct StepCase {
    std::string name;
    std::vector<TwsStepFault> faults;
    int status = 0;
    // Standard output after the "Connecting to" line.
    std::string out;
    // Standard error after "[ibkr] connecting to"; {addr} stands for the gateway's address.
    std::string err;
    std::chrono::milliseconds bound{kSlack};
    std::vector<int> reject_client_ids = {};
    // When set, how many managed-accounts requests the gateway must have had.
    std::size_t managed_account_requests = 0;
    // The gateway is stopped before the run: nobody listens at its address.
    bool gateway_down = false;
};

std::string connected() { return "[ibkr] connected successfully (server_version=178)\n"; }

// A snapshot read that failed: the report prints what was read, the read is named after it.
std::string read_failed(const std::string& read, const std::string& reason) {
    return connected() + "Failed to read " + read + ": " + reason + "\n";
}

std::string connect_failure(const std::string& text) {
    return "Connection failed: config error: Failed to connect to TWS/Gateway at {addr} (client_id=2001): " + text + "\n";
}

std::string failure_after_connect(const std::string& text) {
    return connected() + "Connection failed: config error: " + text + "\n";
}

std::vector<StepCase> connect_cases() {
    const std::string full = kAccount + kMetrics + counts(3, 4);
    const std::string no_metrics = kAccount;
    return {
        // TCP connect and handshake (the server version).
        {"connection refused", {}, 1, "",
         connect_failure("connect to {addr} failed: Connection refused (os error 111)" + kNotRunning), kSlack, {}, 0,
         true},
        {"handshake reset", {fault(kHandshake, TwsStepAction::Reset)}, 1, "",
         connect_failure("handshake failed: failed to fill whole buffer (read failed: connection reset by peer (os error "
                         "104))" +
                         kRejected)},
        {"handshake reply cut", {close_after(kHandshake, 0)}, 1, "",
         connect_failure("handshake failed: failed to fill whole buffer (connection reset: the gateway closed the "
                         "connection)" +
                         kRejected)},
        {"handshake answered with an error", {error(kHandshake, 502, "Couldn't connect to TWS.")}, 1, "",
         connect_failure("handshake timed out after 10000 ms: the gateway sent no server version (is this client's "
                         "address allowed to connect?)"),
         kHandshakeWait + kSlack},
        {"handshake answered with garbage", {garbage(kHandshake)}, 1, "",
         connect_failure("handshake failed: bad message length 1213486160")},
        {"handshake unanswered", {fault(kHandshake, TwsStepAction::Silent)}, 1, "",
         connect_failure("handshake timed out after 10000 ms: the gateway sent no server version (is this client's "
                         "address allowed to connect?)"),
         kHandshakeWait + kSlack},
        // startApi, answered by the managed accounts and the next valid order id.
        {"startApi reset", {fault(kStartApi, TwsStepAction::Reset)}, 1, "",
         connect_failure("handshake failed after startApi: failed to fill whole buffer (read failed: connection "
                         "reset by peer (os error 104))" +
                         kRejected)},
        {"connect burst cut", {close_after(kStartApi, 1)}, 1, "",
         connect_failure("handshake failed after startApi: failed to fill whole buffer (connection reset: the "
                         "gateway closed the connection)" +
                         kRejected)},
        {"startApi refused with 326", {}, 1, "",
         connect_failure("handshake failed: the gateway rejected client id 2001: error 326: Unable to connect as the "
                         "client id is already in use. Retry with a unique client id.; the gateway then closed the "
                         "connection (failed to fill whole buffer)" +
                         kRejected) +
             "client id 2001 is in use by another program: pass --client-id N\n",
         kSlack, {2001}},
        {"connect burst garbage", {garbage(kStartApi)}, 1, "",
         connect_failure("handshake failed: bad message length 1213486160")},
        {"connect burst missing", {fault(kStartApi, TwsStepAction::Silent)}, 1, "",
         connect_failure("handshake timed out after 10000 ms: no managed accounts and next valid id from the gateway "
                         "after startApi"),
         kHandshakeWait + kSlack},
        // The managed-accounts request, repeated after resets.
        {"managed accounts reset twice", {[] {
              auto f = fault(kManagedAccounts, TwsStepAction::Reset);
              f.times = 2;
              return f;
          }()},
         0, full, connected(), kSlack, {}, 3},
        {"managed accounts reset four times", {fault(kManagedAccounts, TwsStepAction::Reset)}, 1, "",
         failure_after_connect("Failed to get managed accounts: read failed: connection reset by peer (os error 104)"),
         kSlack, {}, 4},
        {"managed accounts cut", {close_after(kManagedAccounts, 0)}, 1, "",
         failure_after_connect("Failed to get managed accounts: connection reset: the gateway closed the connection")},
        {"managed accounts error", {error(kManagedAccounts, 1100, kConnectivityLost)}, 1, "",
         failure_after_connect("Failed to get managed accounts: no answer to reqManagedAccts from the gateway within 15000 ms"),
         kRequestWait + kSlack},
        {"managed accounts garbage", {garbage(kManagedAccounts)}, 1, "",
         failure_after_connect("Failed to get managed accounts: bad message length 1213486160; the connection was closed")},
        {"managed accounts unanswered", {fault(kManagedAccounts, TwsStepAction::Silent)}, 1, "",
         failure_after_connect("Failed to get managed accounts: no answer to reqManagedAccts from the gateway within 15000 ms"),
         kRequestWait + kSlack},
        // Positions.
        {"positions reset", {fault(kPositions, TwsStepAction::Reset)}, 1, kAccount + kMetrics + counts(0, 4),
         read_failed("positions", "read failed: connection reset by peer (os error 104)")},
        {"positions cut after two", {close_after(kPositions, 2)}, 1, kAccount + kMetrics + counts(2, 4),
         read_failed("positions", "connection reset: the gateway closed the connection")},
        {"positions error", {error(kPositions, 1100, kConnectivityLost)}, 1, kAccount + kMetrics + counts(0, 4),
         read_failed("positions", "no answer from the gateway within 15000 ms"), kRequestWait + kSlack},
        {"positions garbage", {garbage(kPositions)}, 1, "",
         connected() +
             "[ibkr] failed to fetch open orders: bad message length 1213486160; the connection was closed\n"
             "Connection failed: config error: Failed to start order update stream: bad message length 1213486160; "
             "the connection was closed\n"},
        {"positions unanswered", {fault(kPositions, TwsStepAction::Silent)}, 1, kAccount + kMetrics + counts(0, 4),
         read_failed("positions", "no answer from the gateway within 15000 ms"), kRequestWait + kSlack},
        // Open orders.
        {"open orders reset", {fault(kOpenOrders, TwsStepAction::Reset)}, 1, kAccount + kMetrics + counts(3, 0),
         read_failed("open orders", "read failed: connection reset by peer (os error 104)")},
        {"open orders cut after three", {close_after(kOpenOrders, 3)}, 1, kAccount + kMetrics + counts(3, 2),
         read_failed("open orders", "connection reset: the gateway closed the connection")},
        {"open orders error", {error(kOpenOrders, 1100, kConnectivityLost)}, 1, kAccount + kMetrics + counts(3, 0),
         read_failed("open orders", "no answer from the gateway within 15000 ms"), kRequestWait + kSlack},
        {"open orders garbage", {garbage(kOpenOrders)}, 1, "",
         failure_after_connect("Failed to start order update stream: bad message length 1213486160; the connection "
                               "was closed")},
        {"open orders unanswered", {fault(kOpenOrders, TwsStepAction::Silent)}, 1, kAccount + kMetrics + counts(3, 0),
         read_failed("open orders", "no answer from the gateway within 15000 ms"), kRequestWait + kSlack},
        // Account summary.
        {"summary reset", {fault(kAccountSummary, TwsStepAction::Reset)}, 1, kAccount + counts(3, 4),
         read_failed("account summary", "read failed: connection reset by peer (os error 104)")},
        // The rows before the cut count: AccountType (no number) and NetLiquidation, which the
        // status report does not show.
        {"summary cut after two rows", {close_after(kAccountSummary, 2)}, 1,
         kAccount + "\n--- Metrics ---\n" + counts(3, 4), read_failed("account summary", "connection reset: the gateway closed the connection")},
        {"summary error", {error(kAccountSummary, 322, "Maximum number of account summary requests exceeded")}, 1,
         kAccount + counts(3, 4),
         read_failed("account summary", "error 322: Maximum number of account summary requests exceeded")},
        {"summary garbage", {garbage(kAccountSummary)}, 1, "",
         failure_after_connect("Failed to start order update stream: bad message length 1213486160; the connection "
                               "was closed")},
        {"summary unanswered", {fault(kAccountSummary, TwsStepAction::Silent)}, 1, kAccount + counts(3, 4),
         read_failed("account summary", "no answer from the gateway within 15000 ms"), kRequestWait + kSlack},
        // The P&L subscription, the connect's last request: the reports print while the fault
        // lands.
        {"P&L reset", {fault(kPnl, TwsStepAction::Reset)}, 0, full, connected()},
        {"P&L update cut", {close_after(kPnl, 0)}, 0, full, connected()},
        {"P&L refused with 321", {error(kPnl, 321, "Error validating request.-'bN' : cause - The account code is invalid")},
         0, full, connected()},
        {"P&L garbage", {garbage(kPnl)}, 0, full, connected()},
        {"P&L unanswered", {fault(kPnl, TwsStepAction::Silent)}, 0, full, connected()},
    };
}

std::string expand(const std::string& pattern, const std::string& address) {
    return fmt::format(fmt::runtime(pattern), fmt::arg("addr", address));
}

TEST(IbkrCliFaults, EveryConnectStep) {
    struct Run {
        std::unique_ptr<CliAgainstGateway> env;
        std::future<testing::ProcessResult> result;
    };
    const auto cases = connect_cases();
    std::vector<Run> runs;
    for (const auto& c : cases) {
        auto scenario = cli_scenario();
        scenario.pnl = {{.account = "DU445566", .daily = 10.0, .unrealized = -5.0, .realized = 2.0}};
        scenario.pnl_interval_ms = 200;
        scenario.faults.steps = c.faults;
        scenario.faults.reject_client_ids = c.reject_client_ids;
        Run run{std::make_unique<CliAgainstGateway>(std::move(scenario)), {}};
        if (c.gateway_down) run.env->gateway.stop();
        run.result = std::async(std::launch::async, [env = run.env.get()] { return env->run("status"); });
        runs.push_back(std::move(run));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        auto r = runs[i].result.get();
        const std::string& address = runs[i].env->address;
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_status, c.status);
        EXPECT_EQ(r.out, "Connecting to ibkr-gateway...\n" + c.out);
        EXPECT_EQ(r.err, fmt::format("[ibkr] connecting to {} with client_id=2001\n", address) + expand(c.err, address));
        EXPECT_LT(r.elapsed, testing::scaled(c.bound));
        RecordProperty(c.name + " ms", static_cast<int>(r.elapsed.count()));
        if (c.managed_account_requests > 0) {
            std::size_t asked = 0;
            for (const auto& request : runs[i].env->gateway.requests()) asked += request.message_id() == kManagedAccounts;
            EXPECT_EQ(asked, c.managed_account_requests);
        }
    }
}

}  // namespace
}  // namespace quennet::faults
