// The order steps with a journal whose disk fails under it (a full disk, a failing write, through
// a test SQLite VFS): the order is refused before anything is written to the gateway, whose record
// of requests then holds no placeOrder; once the disk works again the same session sends.
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "ibkr/connect.hpp"
#include "journal/journal.hpp"
#include "support/failing_vfs.hpp"
#include "support/temp_dir.hpp"
#include "trading/order_steps.hpp"
#include "tws_gateway.hpp"

namespace quennet::trading {
namespace {

using namespace std::chrono_literals;
constexpr int kPlaceOrder = 3;

TEST(JournalSteps, ADiskThatFailsUnderTheJournalSendsNothing) {
    sim::TwsScenario scenario;
    scenario.accounts = {"DU111111"};
    sim::TwsGateway gateway(scenario);
    auto port = gateway.start(0);
    ASSERT_TRUE(port.has_value());
    Config config;
    config.broker.broker_type = BrokerType::ibkr;
    config.broker.gateway_address = "127.0.0.1:" + std::to_string(*port);
    config.broker.client_id = 9;
    config.account.id = "DU111111";
    auto connection = ibkr::connect(config);
    ASSERT_TRUE(connection.has_value()) << connection.error().display();

    ::quennet::testing::TempDir dir;
    auto& fault = ::quennet::test::failing_vfs("quennet-steps-failing");
    auto journal = journal::Journal::open(dir.path() / "journal.sqlite3", {.vfs = "quennet-steps-failing"});
    ASSERT_TRUE(journal.has_value()) << journal.error();

    OrderSession session{.connection = *connection, .account = config.account, .limits = {}, .events = std::nullopt,
                         .journal = &*journal};
    const OrderRequest request{.action = OrderAction::Buy, .symbol = "AAPL", .quantity = 1, .limit_price = 150};
    auto send = [&]() -> std::expected<SentOrder, OrderFailure> {
        auto plan = plan_order(session, request, {});
        if (!plan) return std::unexpected(plan.error());
        auto ready = check_order(session, *plan, request);
        if (!ready) return std::unexpected(ready.error());
        return send_order(session, *ready, {});
    };
    struct Case {
        ::quennet::test::WriteFault fault;
        const char* reason;
    };
    for (const Case& c : {Case{::quennet::test::WriteFault::DiskFull, "database or disk is full"},
                          Case{::quennet::test::WriteFault::IoError, "disk I/O error"}}) {
        fault = c.fault;
        auto sent = send();
        fault = ::quennet::test::WriteFault::None;
        ASSERT_FALSE(sent.has_value());
        EXPECT_EQ(sent.error().kind, FailureKind::Refused);
        EXPECT_EQ(sent.error().message,
                  std::string("Refused: the order journal cannot be written: ") + c.reason + ". Nothing was sent.");
    }
    auto sent = send();
    ASSERT_TRUE(sent.has_value()) << sent.error().message;
    ASSERT_TRUE(gateway.wait_for_requests(kPlaceOrder, 1, 5s));
    std::size_t placed = 0;
    for (const auto& r : gateway.requests()) placed += r.message_id() == kPlaceOrder;
    EXPECT_EQ(placed, 1u) << "only the order whose row was written reached the gateway";
    if (session.events) end_event_stream(*session.events);
    connection->broker->disconnect();
}

}  // namespace
}  // namespace quennet::trading
