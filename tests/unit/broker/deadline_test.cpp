#include "broker/deadline.hpp"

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

}  // namespace
}  // namespace quennet
