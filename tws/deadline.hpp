#pragma once

#include <algorithm>
#include <chrono>

namespace quennet::tws::detail {

// The milliseconds from now until `deadline`, rounded up, so a wait of that long reaches it; zero
// once it has passed. The core's time_left (broker/deadline.hpp) rounds the same way.
[[nodiscard]] inline std::chrono::milliseconds left_until(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return std::max(left, std::chrono::milliseconds{0});
}

}  // namespace quennet::tws::detail
