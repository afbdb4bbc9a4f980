#pragma once

#include <chrono>
#include <optional>

#include "keys/key.hpp"

namespace quennet::tui {

using TimePoint = std::chrono::steady_clock::time_point;

// A key that acts only when pressed twice (F8 cancels every open order, F9 closes every
// position): the first press says what the second will do; the second counts within `window` of
// the first, and only as a new press, never as the key held down.
//
// Where the system reports a held key (the Windows console marks its auto-repeat: KeyPress::
// repeat), a marked press is passed over and any press not marked is new. A terminal reports
// neither release nor repeat: there a press less than `min_gap` after the one before it is taken
// for auto-repeat, and spoils the pair; the next press then starts a new one.
class DoublePress {
public:
    enum class Result { First, Second, Repeat };

    struct Limits {
        std::chrono::milliseconds window{2000};
        std::chrono::milliseconds min_gap{400};
    };

    explicit DoublePress(bool repeat_reported, Limits limits) : repeat_reported_(repeat_reported), limits_(limits) {}
    explicit DoublePress(bool repeat_reported) : DoublePress(repeat_reported, Limits{}) {}

    // One press of the key at `now`.
    [[nodiscard]] Result press(const KeyPress& key, TimePoint now);

    // Another key came between: a first press waits no more.
    void cancel() { first_.reset(); }

    // Whether a first press waits for its second at `now`.
    [[nodiscard]] bool waiting(TimePoint now) const { return first_ && now - *first_ <= limits_.window; }

private:
    bool repeat_reported_;
    Limits limits_;
    std::optional<TimePoint> first_;
    std::optional<TimePoint> last_;  // the key's last press of any kind (a terminal's repeat rule)
};

}  // namespace quennet::tui
