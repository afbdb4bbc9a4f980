#include "tws/route.hpp"

namespace quennet::tws::detail {

std::size_t Route::push(Queued item, bool wake) {
    std::size_t queued = 0;
    {
        std::lock_guard lock(mutex_);
        if (ended_) return 0;
        queue_.push_back(std::move(item));
        queued = queue_.size();
    }
    if (wake) ready_.notify_all();
    return queued;
}

void Route::wake() { ready_.notify_all(); }

void Route::finish(Error why) {
    {
        std::lock_guard lock(mutex_);
        if (ended_) return;
        ended_ = std::move(why);
    }
    ready_.notify_all();
}

bool Route::finished() const {
    std::lock_guard lock(mutex_);
    return ended_.has_value();
}

Result<Queued> Route::take_locked() {
    if (!queue_.empty()) {
        Queued item = std::move(queue_.front());
        queue_.pop_front();
        return item;
    }
    if (ended_) return std::unexpected(*ended_);
    return make_error(ErrorKind::NotReady, "nothing queued");
}

Result<Queued> Route::pop(std::optional<Clock::time_point> deadline) {
    std::unique_lock lock(mutex_);
    auto ready = [&] { return !queue_.empty() || ended_.has_value(); };
    if (deadline) {
        if (!ready_.wait_until(lock, *deadline, ready)) return make_error(ErrorKind::Timeout, "timed out");
    } else {
        ready_.wait(lock, ready);
    }
    return take_locked();
}

Result<Queued> Route::try_pop() {
    std::lock_guard lock(mutex_);
    return take_locked();
}

}  // namespace quennet::tws::detail
