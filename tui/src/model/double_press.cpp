#include "model/double_press.hpp"

namespace quennet::tui {

DoublePress::Result DoublePress::press(const KeyPress& key, TimePoint now) {
    const std::optional<TimePoint> previous = last_;
    last_ = now;
    if (first_ && now - *first_ > limits_.window) first_.reset();
    if (repeat_reported_) {
        if (key.repeat) return Result::Repeat;
    } else if (previous && now - *previous < limits_.min_gap) {
        first_.reset();
        return Result::Repeat;
    }
    if (!first_) {
        first_ = now;
        return Result::First;
    }
    first_.reset();
    return Result::Second;
}

}  // namespace quennet::tui
