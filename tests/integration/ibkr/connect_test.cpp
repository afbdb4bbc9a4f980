// The connect sequence against the simulated gateway: log lines, client ids, account choice,
// the live-account guard, reset repeats, failure texts with their hints, and the snapshot.

#include <gtest/gtest.h>

#include <fmt/ranges.h>

#include "ibkr/ibkr_broker.hpp"
#include "ibkr/records.hpp"
#include "ibkr_fixture.hpp"
#include "support/ports.hpp"
#include "tws/client.hpp"

namespace quennet::ibkr::testing {
namespace {

using quennet::testing::closed_port;

const std::string kRejectedHint =
    " \u2014 TWS/Gateway may have rejected the connection (duplicate client_id, or handshake failed). Check that "
    "TWS is running and API connections are enabled.";
const std::string kNotRunningHint = " \u2014 is TWS/Gateway running and accepting API connections?";

TEST(IbkrConnect, ReadsTheAccountIntoTheSnapshot) {
    Gateway gw(demo_scenario());
    StderrCapture err;
    const int id = 7 + connect_attempts();
    auto connection = connect(gw.config(7), quick_options());
    ASSERT_TRUE(connection.has_value()) << connection.error().display();
    EXPECT_EQ(err.lines(2), (std::vector<std::string>{
                               fmt::format("[ibkr] connecting to {} with client_id={}", gw.address, id),
                               "[ibkr] connected successfully (server_version=178)",
                           }));

    const AccountState& s = connection->state;
    ASSERT_TRUE(s.current_account.has_value());
    EXPECT_EQ(*s.current_account, account_record("DU111111"));
    EXPECT_EQ(s.accounts, (std::vector<Account>{account_record("DU111111"), account_record("DU222222")}));
    // Size 0 and the other account's position are left out.
    ASSERT_EQ(s.positions.size(), 2u);
    EXPECT_EQ(s.positions[0].uid, "DU111111-265598");
    EXPECT_EQ(s.positions[0].quantity, 100.0);
    EXPECT_EQ(s.positions[1].symbol, "TSLA");
    EXPECT_EQ(s.positions[1].quantity, -0.5);
    // Open orders of every account.
    ASSERT_EQ(s.orders.size(), 3u);
    EXPECT_EQ(s.orders[0].order_id, "11");
    EXPECT_EQ(s.orders[0].status, "WORKING");
    EXPECT_EQ(s.orders[1].type, "STOP");
    EXPECT_EQ(s.orders[1].status, "PENDING");
    EXPECT_EQ(s.orders[2].account, "DU222222");
    // The gateway sends each open order before its status: the read converts at once, so the
    // fill figures stay absent.
    EXPECT_EQ(s.orders[2].status, "WORKING");
    EXPECT_EQ(s.orders[2].filled_quantity, std::nullopt);
    EXPECT_EQ(s.orders[2].average_price, std::nullopt);
    // The selected account's rows only; "" and "USD" skipped; the later NetLiquidation wins.
    AccountMetrics m;
    m.net_liquidation = 100500.0;
    m.cash_without_loan = 25000.5;
    m.stock_buying_power = 1500.0;
    m.equity = 99000.0;
    m.initial_margin = 1234.56;
    m.maintenance_margin = 987.65;
    m.open_pl = 321.0;
    EXPECT_EQ(s.metrics, m);
    EXPECT_EQ(connection->broker->name(), "ibkr");
    EXPECT_TRUE(connection->start_event_stream.available());

    // What the gateway was asked, in order: startApi, managed accounts, positions (cancelled once
    // read), all open orders, the account summary (cancelled), then the P&L subscription.
    ASSERT_TRUE(gw.gateway.wait_for_requests(92, 1, 2000ms));
    std::vector<int> ids;
    for (const auto& r : gw.gateway.requests()) ids.push_back(r.message_id());
    EXPECT_EQ(ids, (std::vector<int>{71, 17, 61, 64, 16, 62, 63, 92}));
    auto summary = gw.requests_with_id(62);
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0].fields[3], "All");
    EXPECT_EQ(summary[0].fields[4], fmt::format("{}", fmt::join(summary_tags(), ",")));
    auto pnl = gw.requests_with_id(92);
    ASSERT_EQ(pnl.size(), 1u);
    EXPECT_EQ(pnl[0].fields[2], "DU111111");
    EXPECT_EQ(pnl[0].fields[3], "");
    for (const auto& r : gw.gateway.requests()) EXPECT_EQ(r.problem, "") << r.fields[0];
}

TEST(IbkrConnect, DefaultAddressAndClientId) {
    StderrCapture err;
    const int id = 2001 + connect_attempts();
    Config config;
    config.broker.broker_type = BrokerType::ibkr;
    IbkrOptions options = quick_options();
    options.client.connect_timeout = 300ms;
    options.client.handshake_timeout = 300ms;
    static_cast<void>(connect(config, options));  // whatever listens there, if anything
    auto lines = err.lines(1);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], fmt::format("[ibkr] connecting to 127.0.0.1:4002 with client_id={}", id));
}

TEST(IbkrConnect, EveryFurtherConnectUsesTheNextClientId) {
    Gateway gw(demo_scenario());
    const int before = connect_attempts();
    auto first = connect(gw.config(7), quick_options());
    auto second = connect(gw.config(7), quick_options());
    ASSERT_TRUE(first.has_value()) << first.error().display();
    ASSERT_TRUE(second.has_value()) << second.error().display();
    auto starts = gw.requests_with_id(71);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].fields[2], std::to_string(7 + before));
    EXPECT_EQ(starts[1].fields[2], std::to_string(8 + before));
    EXPECT_EQ(connect_attempts(), before + 2);
}

TEST(IbkrConnect, AccountChoiceAndLiveAccountGuard) {
    struct Case {
        const char* name;
        std::vector<std::string> accounts;
        std::optional<std::string> preferred;
        bool allow_live;
        std::string selected;  // empty: the guard refuses
        std::string error;
    };
    const std::string guard_u222 =
        "live account guard: account U222 is not a paper account (paperMoney=Some(false)). Set allow_live = true to "
        "trade on live accounts.";
    const Case cases[] = {
        {"paper first, no preference", {"DU111", "U222"}, std::nullopt, false, "DU111", ""},
        {"preferred paper account", {"DU111", "DU222"}, "DU222", false, "DU222", ""},
        {"preferred account not listed", {"DU111", "DU222"}, "DU999", false, "DU111", ""},
        {"preference is case-sensitive", {"DU111", "DU222"}, "du222", false, "DU111", ""},
        {"only a live account", {"U222"}, std::nullopt, false, "", guard_u222},
        {"preferred live account", {"DU111", "U222"}, "U222", false, "", guard_u222},
        {"live account allowed", {"U222"}, std::nullopt, true, "U222", ""},
    };
    for (const auto& c : cases) {
        sim::TwsScenario scenario;
        scenario.accounts = c.accounts;
        Gateway gw(scenario);
        Config config = gw.config();
        config.account.id = c.preferred;
        config.account.allow_live = c.allow_live;
        auto connection = connect(config, quick_options());
        if (c.selected.empty()) {
            ASSERT_FALSE(connection.has_value()) << c.name;
            EXPECT_EQ(connection.error().kind(), ErrorKind::LiveAccountGuard) << c.name;
            EXPECT_EQ(connection.error().display(), c.error) << c.name;
            continue;
        }
        ASSERT_TRUE(connection.has_value()) << c.name << ": " << connection.error().display();
        ASSERT_TRUE(connection->state.current_account.has_value()) << c.name;
        EXPECT_EQ(connection->state.current_account->id, c.selected) << c.name;
        EXPECT_EQ(connection->state.accounts.size(), c.accounts.size()) << c.name;
        ASSERT_TRUE(gw.gateway.wait_for_requests(92, 1, 2000ms)) << c.name;
        EXPECT_EQ(gw.requests_with_id(92).at(0).fields[2], c.selected) << c.name;
    }
}

TEST(IbkrConnect, ManagedAccountsRepeatedAfterConnectionResets) {
    struct Case {
        int resets;
        bool connects;
    };
    for (const Case c : {Case{0, true}, Case{2, true}, Case{3, true}, Case{4, false}}) {
        sim::TwsScenario scenario;
        scenario.faults.reset_managed_accounts = c.resets;
        Gateway gw(scenario);
        auto connection = connect(gw.config(), quick_options());
        EXPECT_EQ(gw.requests_with_id(17).size(), static_cast<std::size_t>(std::min(c.resets + 1, 4))) << c.resets;
        if (c.connects) {
            ASSERT_TRUE(connection.has_value()) << c.resets << ": " << connection.error().display();
            EXPECT_EQ(connection->state.current_account->id, "DU111111");
        } else {
            ASSERT_FALSE(connection.has_value());
            EXPECT_TRUE(connection.error().display().starts_with("config error: Failed to get managed accounts: "))
                << connection.error().display();
        }
    }
}

TEST(IbkrConnect, RefusedConnectionNamesTheGatewayHint) {
    StderrCapture err;
    const int port = closed_port();
    const int id = 7 + connect_attempts();
    Config config;
    config.broker.broker_type = BrokerType::ibkr;
    config.broker.gateway_address = fmt::format("127.0.0.1:{}", port);
    config.broker.client_id = 7;
    auto connection = connect(config, quick_options());
    ASSERT_FALSE(connection.has_value());
    EXPECT_EQ(connection.error().kind(), ErrorKind::Config);
    EXPECT_EQ(connection.error().display(),
              fmt::format("config error: Failed to connect to TWS/Gateway at 127.0.0.1:{0} (client_id={1}): connect to "
                          "127.0.0.1:{0} failed: Connection refused (os error 111){2}",
                          port, id, kNotRunningHint));
    EXPECT_EQ(err.lines(1), (std::vector<std::string>{
                               fmt::format("[ibkr] connecting to 127.0.0.1:{} with client_id={}", port, id)}));
}

TEST(IbkrConnect, DuplicateClientIdNamesTheRejectionHint) {
    Gateway gw(demo_scenario());
    const int id = 7 + connect_attempts();
    // Another program holds the id this connect will use.
    tws::ClientOptions holder_options;
    holder_options.reconnect_attempts = 0;
    auto holder = tws::Client::connect(gw.address, id, holder_options);
    ASSERT_TRUE(holder.has_value()) << holder.error().message();
    auto connection = connect(gw.config(7), quick_options());
    ASSERT_FALSE(connection.has_value());
    const std::string text = connection.error().display();
    EXPECT_TRUE(text.starts_with(fmt::format(
        "config error: Failed to connect to TWS/Gateway at {} (client_id={}): handshake failed: the gateway rejected "
        "client id {}: error 326: Unable to connect as the client id is already in use.",
        gw.address, id, id)))
        << text;
    EXPECT_TRUE(text.ends_with(kRejectedHint)) << text;
}

TEST(IbkrConnect, ConnectionCutDuringTheHandshakeNamesTheRejectionHint) {
    sim::TwsScenario scenario;
    scenario.faults.close_after_messages = 0;  // the server version reply is cut in half
    Gateway gw(scenario);
    const int id = 7 + connect_attempts();
    auto connection = connect(gw.config(7), quick_options());
    ASSERT_FALSE(connection.has_value());
    const std::string text = connection.error().display();
    EXPECT_TRUE(text.starts_with(fmt::format(
        "config error: Failed to connect to TWS/Gateway at {} (client_id={}): handshake failed: ", gw.address, id)))
        << text;
    EXPECT_TRUE(text.ends_with(kRejectedHint)) << text;
}

TEST(IbkrConnect, SilentGatewayGetsNoHint) {
    sim::TwsScenario scenario;
    scenario.faults.silent_after_accept = true;
    Gateway gw(scenario);
    IbkrOptions options = quick_options();
    options.client.handshake_timeout = 200ms;
    const int id = 7 + connect_attempts();
    auto connection = connect(gw.config(7), options);
    ASSERT_FALSE(connection.has_value());
    EXPECT_EQ(connection.error().display(),
              fmt::format("config error: Failed to connect to TWS/Gateway at {} (client_id={}): handshake timed out "
                          "after 200 ms: the gateway sent no server version (is this client's address allowed to "
                          "connect?)",
                          gw.address, id));
}

TEST(IbkrConnect, NoManagedAccounts) {
    sim::TwsScenario scenario;
    scenario.accounts.clear();
    Gateway gw(scenario);
    auto connection = connect(gw.config(), quick_options());
    ASSERT_FALSE(connection.has_value());
    EXPECT_EQ(connection.error().display(), "config error: No managed accounts returned by TWS");
}

TEST(IbkrConnect, EmptyAccountGivesASnapshotWithAccountsOnly) {
    sim::TwsScenario scenario;
    scenario.accounts = {"DU111"};
    // A summary with nothing usable for the account: no metrics at all.
    scenario.account_summary = {{"DU111", "AccountType", "INDIVIDUAL", ""}, {"DU999", "NetLiquidation", "5", "USD"}};
    scenario.positions = {{.account = "DU111", .con_id = 1, .symbol = "A", .position = "0"}};
    Gateway gw(scenario);
    auto connection = connect(gw.config(), quick_options());
    ASSERT_TRUE(connection.has_value()) << connection.error().display();
    const AccountState& s = connection->state;
    EXPECT_EQ(s.accounts.size(), 1u);
    EXPECT_TRUE(s.current_account.has_value());
    EXPECT_TRUE(s.positions.empty());
    EXPECT_TRUE(s.orders.empty());
    EXPECT_FALSE(s.metrics.has_value());
    EXPECT_TRUE(s.metrics_cache.empty());
}

TEST(IbkrConnect, FailedConnectLeavesNothingOpen) {
    sim::TwsScenario scenario;
    scenario.accounts = {"U222"};
    Gateway gw(scenario);
    auto connection = connect(gw.config(), quick_options());
    ASSERT_FALSE(connection.has_value());
    EXPECT_TRUE(gw.gateway.wait_for_live_connections(0, 2000ms));
}

TEST(IbkrConnect, ReleasingTheConnectionClosesTheGatewayConnection) {
    Gateway gw(demo_scenario());
    {
        auto connection = connect(gw.config(), quick_options());
        ASSERT_TRUE(connection.has_value()) << connection.error().display();
        EXPECT_EQ(gw.gateway.live_connections(), 1);
    }
    EXPECT_TRUE(gw.gateway.wait_for_live_connections(0, 2000ms));
}

TEST(IbkrConnect, FailedSnapshotReadsAreNamedAndWhatWasReadIsKept) {
    auto step = [](int message_id, sim::TwsStepAction action) {
        sim::TwsStepFault f;
        f.message_id = message_id;
        f.action = action;
        f.after_messages = 2;
        f.code = 322;
        f.text = "Error processing request.-'bd' : cause - Maximum number of account summary requests exceeded";
        return f;
    };
    using A = sim::TwsStepAction;
    IbkrOptions options = quick_options();
    options.client.request_timeout = 400ms;
    const std::string silence = "no answer from the gateway within 400 ms";
    struct Case {
        const char* name;
        sim::TwsStepFault fault;
        std::string read;
        std::string reason;  // empty: only checked not to be empty
        std::size_t positions;
        std::size_t orders;
        bool metrics;
    };
    const Case cases[] = {
        // The gateway's error about reqPositions carries no request id: the read waits it out.
        {"positions error", step(61, A::Error), "positions", silence, 0, 3, true},
        {"positions reset", step(61, A::Reset), "positions", "", 0, 3, true},
        {"positions unanswered", step(61, A::Silent), "positions", silence, 0, 3, true},
        {"positions cut after two", step(61, A::Close), "positions", "", 2, 3, true},
        {"open orders unanswered", step(16, A::Silent), "open orders", silence, 2, 0, true},
        {"account summary error", step(62, A::Error), "account summary",
         "error 322: Error processing request.-'bd' : cause - Maximum number of account summary requests exceeded", 2,
         3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::TwsScenario scenario = demo_scenario();
        scenario.faults.steps = {c.fault};
        Gateway gw(scenario);
        StderrCapture err;
        auto connection = connect(gw.config(), options);
        ASSERT_TRUE(connection.has_value()) << connection.error().display();
        ASSERT_EQ(connection->read_failures.size(), 1u);
        EXPECT_EQ(connection->read_failures[0].read, c.read);
        if (c.reason.empty()) {
            EXPECT_FALSE(connection->read_failures[0].reason.empty());
        } else {
            EXPECT_EQ(connection->read_failures[0].reason, c.reason);
        }
        EXPECT_EQ(connection->state.positions.size(), c.positions);
        EXPECT_EQ(connection->state.orders.size(), c.orders);
        EXPECT_EQ(connection->state.metrics.has_value(), c.metrics);
        // The diagnostics stay the connect's two lines.
        auto lines = err.lines(2);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1], "[ibkr] connected successfully (server_version=178)");
    }

    Gateway clean(demo_scenario());
    auto connection = connect(clean.config(), options);
    ASSERT_TRUE(connection.has_value());
    EXPECT_TRUE(connection->read_failures.empty());
}

}  // namespace
}  // namespace quennet::ibkr::testing
