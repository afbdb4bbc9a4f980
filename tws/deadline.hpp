#pragma once

#include <chrono>

namespace quennet::tws::detail {

// Whole milliseconds from now until `deadline`; zero once it has passed.
inline std::chrono::milliseconds left_until(std::chrono::steady_clock::time_point deadline) {
    using std::chrono::milliseconds;
    auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    return left < milliseconds(0) ? milliseconds(0) : left;
}

}  // namespace quennet::tws::detail
