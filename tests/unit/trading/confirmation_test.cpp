#include "trading/confirmation.hpp"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace quennet::trading {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kWait = 10s;

Order record(std::optional<std::string> id, std::optional<std::string> client_id, std::string status,
             std::optional<double> filled = std::nullopt, std::optional<double> price = std::nullopt) {
    return {.order_id = std::move(id), .client_order_id = std::move(client_id), .instrument = "AAPL",
            .status = std::move(status), .average_price = price, .filled_quantity = filled};
}

event::Orders orders(std::vector<Order> records) { return {.account_id = "D1", .orders = std::move(records)}; }

SentOrder sent_with_id(std::string id, OrderAction action = OrderAction::Buy) {
    return {.action = action, .placed = {.answer = "", .order_id = std::move(id), .request_id = "", .status = std::nullopt}};
}

TEST(FollowOrder, AFillRightBehindAWorkingStatusIsTheOutcome) {
    auto [tx, rx] = make_channel<BrokerEvent>();
    // The broker's other orders, one of the same symbol, say nothing about ours.
    ASSERT_TRUE(tx.send(orders({record("41", std::nullopt, "FILLED", 5, 99)})));
    ASSERT_TRUE(tx.send(orders({record("1001", std::nullopt, "Submitted")})));
    ASSERT_TRUE(tx.send(orders({record("1001", std::nullopt, "WORKING")})));
    ASSERT_TRUE(tx.send(orders({record("1001", std::nullopt, "FILLED", 10, 150.25)})));
    const auto start = Clock::now();
    auto got = follow_order(rx, sent_with_id("1001"), kWait, {});
    const auto took = Clock::now() - start;
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(got->outcome, Outcome::Filled);
    EXPECT_EQ(got->order_id, "1001");
    EXPECT_EQ(got->message, "Order 1001 filled: 10 at 150.25");
    ASSERT_TRUE(got->broker_order.has_value());
    EXPECT_EQ(got->broker_order->status, "FILLED");
    EXPECT_LT(took, kSameBurst);  // a fill settles it at once
}

TEST(FollowOrder, AWorkingOrderWithNothingBehindItIsWorkingOnceTheBurstIsOver) {
    auto [tx, rx] = make_channel<BrokerEvent>();
    ASSERT_TRUE(tx.send(orders({record("1001", std::nullopt, "WORKING")})));
    const auto start = Clock::now();
    auto got = follow_order(rx, sent_with_id("1001"), kWait, {});
    const auto took = Clock::now() - start;
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(got->outcome, Outcome::Working);
    EXPECT_EQ(got->message, "Order 1001 working");
    EXPECT_GE(took, kSameBurst);
    EXPECT_LT(took, 1s);
}

TEST(FollowOrder, ARejectionNamingOurOrderIdEndsItWithItsReason) {
    auto [tx, rx] = make_channel<BrokerEvent>();
    ASSERT_TRUE(tx.send(event::OrderRejected{.order_id = "1000", .reason = "someone else's"}));
    ASSERT_TRUE(tx.send(orders({record("1001", std::nullopt, "WORKING")})));
    ASSERT_TRUE(tx.send(event::OrderRejected{.order_id = "1001", .reason = "201: Order rejected - no buying power"}));
    auto got = follow_order(rx, sent_with_id("1001"), kWait, {});
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind, FailureKind::BrokerRejected);
    EXPECT_EQ(got.error().message, "Order 1001 rejected: 201: Order rejected - no buying power");

    // A cancel's rejection, and a record's own REJECTED status without a reason.
    ASSERT_TRUE(tx.send(orders({record("1001", std::nullopt, "REJECTED")})));
    got = follow_order(rx, sent_with_id("1001", OrderAction::Cancel), kWait, {});
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message, "Cancel of order 1001 rejected: status REJECTED");
}

TEST(FollowOrder, AnAnswerWithoutAnIdIsMatchedByItsRequestIdNeverByItsSymbol) {
    auto [tx, rx] = make_channel<BrokerEvent>();
    ASSERT_TRUE(tx.send(orders({record("700000", "gwt-other", "FILLED", 10, 150)})));
    ASSERT_TRUE(tx.send(orders({record("700001", "gwt-ours", "PLACED")})));
    const SentOrder sent{.action = OrderAction::Buy,
                         .placed = {.answer = R"({"status":"RECEIVED"})", .order_id = std::nullopt,
                                    .request_id = "gwt-ours", .status = std::nullopt}};
    auto got = follow_order(rx, sent, kWait, {});
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(got->outcome, Outcome::Accepted);
    EXPECT_EQ(got->order_id, "700001");
    EXPECT_EQ(got->message, "Order 700001 accepted");
}

TEST(FollowOrder, ACancelIsSettledByTheCancellationAndFailsOnAFill) {
    auto [tx, rx] = make_channel<BrokerEvent>();
    // Working is not an answer to a cancel.
    ASSERT_TRUE(tx.send(orders({record("1001", std::nullopt, "WORKING")})));
    ASSERT_TRUE(tx.send(orders({record("1001", std::nullopt, "Cancelled")})));
    auto got = follow_order(rx, sent_with_id("1001", OrderAction::Cancel), kWait, {});
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(got->message, "Order 1001 cancelled");

    // The status the broker gave while answering the cancel is enough, with nothing on the stream.
    SentOrder answered = sent_with_id("1002", OrderAction::Cancel);
    answered.placed.status = "CANCELLED";
    got = follow_order(rx, answered, kWait, {});
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(got->message, "Order 1002 cancelled");

    ASSERT_TRUE(tx.send(orders({record("1003", std::nullopt, "FILLED", 10, 150)})));
    got = follow_order(rx, sent_with_id("1003", OrderAction::Cancel), kWait, {});
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind, FailureKind::BrokerRejected);
    EXPECT_EQ(got.error().message, "Order 1003 filled before it could be cancelled");
}

// Silence, the stream's end and a stop request all leave the order in an unknown state.
TEST(FollowOrder, WithoutTheBrokersWordTheStateIsUnknown) {
    const std::string check = ". Check quennet-cli orders before sending it again.";
    {
        auto [tx, rx] = make_channel<BrokerEvent>();
        ASSERT_TRUE(tx.send(orders({record("1001", std::nullopt, "PendingSubmit")})));
        const auto start = Clock::now();
        auto got = follow_order(rx, sent_with_id("1001"), 1s, {});
        EXPECT_GE(Clock::now() - start, 1s);
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().kind, FailureKind::StateUnknown);
        EXPECT_EQ(got.error().message, "Order state unknown: the broker did not confirm it within 1 s" + check);
    }
    {
        auto [tx, rx] = make_channel<BrokerEvent>();
        std::thread broker([tx = std::move(tx)]() mutable {
            std::this_thread::sleep_for(50ms);
            (void)tx.send(orders({record("1001", std::nullopt, "PendingSubmit")}));
        });
        auto got = follow_order(rx, sent_with_id("1001"), kWait, {});
        broker.join();
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().kind, FailureKind::StateUnknown);
        EXPECT_EQ(got.error().message,
                  "Order state unknown: the broker's event stream ended before it confirmed the order" + check);
    }
    {
        auto [tx, rx] = make_channel<BrokerEvent>();
        std::atomic<bool> stop = false;
        std::thread user([&] {
            std::this_thread::sleep_for(100ms);
            stop = true;
        });
        const auto start = Clock::now();
        auto got = follow_order(rx, sent_with_id("1001"), kWait, [&] { return stop.load(); });
        const auto took = Clock::now() - start;
        user.join();
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().kind, FailureKind::StateUnknown);
        EXPECT_EQ(got.error().message, "Order state unknown: interrupted before the broker confirmed it" + check);
        EXPECT_LT(took, 2s);
        EXPECT_TRUE(tx.send(event::Idle{}));  // the stream itself was still there
    }
}

}  // namespace
}  // namespace quennet::trading
