#pragma once

#include <algorithm>
#include <chrono>

namespace quennet {

// The milliseconds from now until `deadline`, rounded up, so a wait of that long reaches it; zero
// once it has passed. The TWS library, which sees nothing of the core, has the same helper as
// tws::detail::left_until.
[[nodiscard]] inline std::chrono::milliseconds time_left(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return std::max(left, std::chrono::milliseconds{0});
}

}  // namespace quennet
