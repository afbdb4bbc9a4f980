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
}

}  // namespace
}  // namespace quennet
