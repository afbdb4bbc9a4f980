// What the library offers a caller that watches its connection, against the gateway simulator:
// the current-time request and the time of the last message, the connection generation that moves
// on a reconnect, and orders and cancels refused at once, before anything is written, while a
// reconnect is under way.
#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "sim_fixture.hpp"
#include "tws/contract.hpp"
#include "tws/order.hpp"

namespace quennet::tws::testing {
namespace {

using Clock = std::chrono::steady_clock;

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto until = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST(TwsLiveness, TheCurrentTimeIsAnsweredAndEveryMessageCountsAsLife) {
    RunningGateway g(demo_scenario());
    auto client = g.connect();
    ASSERT_TRUE(client) << client.error().message();
    EXPECT_EQ(client->connection_generation(), 1u);

    const auto asked_at = Clock::now();
    {
        // One question at a time: the answer is let go before the next one is asked.
        auto answer = client->current_time();
        ASSERT_TRUE(answer) << answer.error().message();
        auto time = answer->next_for(2s);
        ASSERT_TRUE(time) << time.error().message();
        EXPECT_GT(time->epoch_seconds, 1'700'000'000);
        EXPECT_GE(client->last_received(), asked_at);
    }

    // A silent gateway leaves the question unanswered and the last message where it was.
    g.gateway.set_faults([](sim::TwsFaults& f) { f.silent = true; });
    const auto silent_from = Clock::now();
    auto unanswered = client->current_time();
    ASSERT_TRUE(unanswered);
    auto none = unanswered->next_for(300ms);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind(), ErrorKind::Timeout);
    EXPECT_LT(client->last_received(), silent_from);
}

TEST(TwsLiveness, OrdersAndCancelsAreRefusedBeforeAnythingIsWrittenWhileReconnecting) {
    RunningGateway g(demo_scenario());
    ClientOptions options = quick_options();
    options.reconnect_attempts = 3;
    options.reconnect_backoff = 1500ms;  // a long pause between attempts keeps the reconnect under way
    auto client = g.connect(7, options);
    ASSERT_TRUE(client) << client.error().message();

    g.gateway.go_down();
    ASSERT_TRUE(wait_until([&] { return !client->is_connected(); }, 3s));
    const auto started = Clock::now();
    auto placed = client->place_order(client->next_order_id(), Contract::stock("AAPL"), Order::limit("BUY", 1, 10.0));
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error().kind(), ErrorKind::Reconnecting) << placed.error().message();
    auto cancelled = client->cancel_order(1001);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().kind(), ErrorKind::Reconnecting) << cancelled.error().message();
    EXPECT_LT(Clock::now() - started, 500ms);  // nothing waited for the reconnect

    // Back on the same port: the library reconnects, the generation moves on, and neither the
    // order nor the cancel went out on the new connection.
    ASSERT_TRUE(g.gateway.come_back().has_value());
    ASSERT_TRUE(wait_until([&] { return client->is_connected(); }, 6s));
    EXPECT_EQ(client->connection_generation(), 2u);
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(g.requests_with_id(3).empty());
    EXPECT_TRUE(g.requests_with_id(4).empty());
}

}  // namespace
}  // namespace quennet::tws::testing
