#include "tws/rate_limiter.hpp"

#include <thread>

namespace quennet::tws::detail {

RateLimiter::Clock::duration RateLimiter::wait_time(Clock::time_point now) const {
    if (static_cast<int>(recent_.size()) < per_second_) return Clock::duration::zero();
    auto free_at = recent_.front() + std::chrono::seconds(1);
    return free_at > now ? free_at - now : Clock::duration::zero();
}

void RateLimiter::record(Clock::time_point now) {
    recent_.push_back(now);
    while (static_cast<int>(recent_.size()) > per_second_) recent_.pop_front();
}

void RateLimiter::acquire() {
    auto wait = wait_time(Clock::now());
    if (wait > Clock::duration::zero()) std::this_thread::sleep_for(wait);
    record(Clock::now());
}

}  // namespace quennet::tws::detail
