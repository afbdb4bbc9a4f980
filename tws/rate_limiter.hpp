#pragma once

#include <chrono>
#include <deque>

namespace quennet::tws::detail {

// At most `per_second` events in any window of one second. Not thread-safe: the caller holds
// the send lock.
class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    explicit RateLimiter(int per_second) : per_second_(per_second < 1 ? 1 : per_second) {}

    // How long to wait before the next event may happen (zero when it may happen now).
    Clock::duration wait_time(Clock::time_point now) const;
    // Records an event at `now`.
    void record(Clock::time_point now);
    // Sleeps as long as needed, then records the event.
    void acquire();

private:
    int per_second_;
    std::deque<Clock::time_point> recent_;
};

}  // namespace quennet::tws::detail
