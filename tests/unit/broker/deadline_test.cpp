#include "broker/deadline.hpp"

#include <thread>

#include <gtest/gtest.h>

namespace quennet {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(TimeLeft, CountsDownToZeroAndNeverBelow) {
    EXPECT_EQ(time_left(Clock::now() - 1h), 0ms);
    EXPECT_EQ(time_left(Clock::now()), 0ms);
    const auto left = time_left(Clock::now() + 1h);
    EXPECT_LE(left, 1h);
    EXPECT_GT(left, 59min);
    // Part of a millisecond left is a whole one: a wait of time_left() never ends before the deadline.
    EXPECT_EQ(time_left(Clock::now() + 500us), 1ms);
}

TEST(TimeLeft, AWaitOfItNeverEndsBeforeTheDeadline) {
    for (const auto offset : {1us, 300us, 999us, 1000us, 1001us, 1500us, 2999us}) {
        const auto deadline = Clock::now() + offset;
        const auto left = time_left(deadline);
        std::this_thread::sleep_for(left);
        EXPECT_GE(Clock::now(), deadline) << offset.count() << " us";
    }
}

}  // namespace
}  // namespace quennet
