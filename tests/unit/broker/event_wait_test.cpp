#include "broker/event_wait.hpp"

#include <atomic>
#include <chrono>
#include <thread>
#include <variant>

#include <gtest/gtest.h>

namespace quennet {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(WaitForEvent, TakesQueuedEventsThenEndsAtTheDeadlineThenAtTheStreamsEnd) {
    auto [tx, rx] = make_channel<BrokerEvent>();
    ASSERT_TRUE(tx.send(event::Idle{}));
    auto got = wait_for_event(rx, Clock::now() + 1s);
    ASSERT_EQ(got.end, WaitEnd::Event);
    EXPECT_TRUE(std::holds_alternative<event::Idle>(*got.event));

    const auto start = Clock::now();
    got = wait_for_event(rx, start + 60ms);
    EXPECT_EQ(got.end, WaitEnd::Deadline);
    EXPECT_GE(Clock::now() - start, 60ms);

    // A passed deadline ends the wait before anything queued is taken.
    ASSERT_TRUE(tx.send(event::Idle{}));
    EXPECT_EQ(wait_for_event(rx, Clock::now() - 1ms).end, WaitEnd::Deadline);
    EXPECT_EQ(wait_for_event(rx, Clock::now() + 1s).end, WaitEnd::Event);

    { auto drop = std::move(tx); }
    EXPECT_EQ(wait_for_event(rx, Clock::now() + 5s).end, WaitEnd::Disconnected);
}

TEST(WaitForEvent, AStopRequestEndsTheWaitWithinOnePoll) {
    auto [tx, rx] = make_channel<BrokerEvent>();
    std::atomic<bool> stop = false;
    EXPECT_EQ(wait_for_event(rx, Clock::now() + 10s, {.stop_requested = [] { return true; }}).end, WaitEnd::Stopped);

    std::thread asker([&] {
        std::this_thread::sleep_for(100ms);
        stop = true;
    });
    const auto start = Clock::now();
    auto got = wait_for_event(rx, start + 10s, {.stop_requested = [&] { return stop.load(); }, .poll = 20ms});
    const auto took = Clock::now() - start;
    asker.join();
    EXPECT_EQ(got.end, WaitEnd::Stopped);
    EXPECT_LT(took, 2s);
}

}  // namespace
}  // namespace quennet
