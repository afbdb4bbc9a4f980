#include "tws/deadline.hpp"

#include <thread>

#include <gtest/gtest.h>

namespace quennet::tws::detail {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(LeftUntil, CountsDownToZeroAndNeverBelow) {
    EXPECT_EQ(left_until(Clock::now() - 1h), 0ms);
    EXPECT_EQ(left_until(Clock::now()), 0ms);
    const auto left = left_until(Clock::now() + 1h);
    EXPECT_LE(left, 1h);
    EXPECT_GT(left, 59min);
}

// Part of a millisecond left is a whole one, so a wait of left_until() never ends before the
// deadline (cut down to whole milliseconds, 0.3 ms left would be a wait of none).
TEST(LeftUntil, AWaitOfItNeverEndsBeforeTheDeadline) {
    for (const auto offset : {1us, 300us, 999us, 1000us, 1001us, 1500us, 2999us}) {
        const auto deadline = Clock::now() + offset;
        const auto left = left_until(deadline);
        std::this_thread::sleep_for(left);
        EXPECT_GE(Clock::now(), deadline) << offset.count() << " us";
    }
}

}  // namespace
}  // namespace quennet::tws::detail
