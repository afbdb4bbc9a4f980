#pragma once

// Time bounds in tests are set for a normal build. A build under a sanitizer runs several times
// slower, so the sanitizer runs set QUENNET_TEST_TIME_SCALE (a factor of at least 1) and the
// tests that bound their runs' times stretch those bounds by it.
#include <chrono>
#include <cstdlib>

namespace quennet::testing {

inline double time_scale() {
    const char* text = std::getenv("QUENNET_TEST_TIME_SCALE");
    if (text == nullptr) return 1.0;
    char* end = nullptr;
    const double scale = std::strtod(text, &end);
    return end != text && scale >= 1.0 ? scale : 1.0;
}

inline std::chrono::milliseconds scaled(std::chrono::milliseconds bound) {
    return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(bound.count()) * time_scale()));
}

}  // namespace quennet::testing
