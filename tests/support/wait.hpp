#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace quennet::testing {

// Asks `done` every `step` until it says yes or `timeout` has passed; the last answer.
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(2000),
                       std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
    for (const auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
        if (done()) return true;
        std::this_thread::sleep_for(step);
    }
    return done();
}

}  // namespace quennet::testing
