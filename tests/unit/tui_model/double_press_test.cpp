// F8 and F9 act on their second press: scripts of presses at given times, each with its result.

#include "model/double_press.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quennet::tui {
namespace {
namespace double_press_cases {

using R = DoublePress::Result;

struct Press {
    int ms;
    bool repeat;  // marked as auto-repeat by the key reader
    R result;
};

struct Case {
    const char* name;
    bool repeat_reported;
    std::vector<Press> presses;
};

std::vector<Press> held(int from, int to, int every, R result) {
    std::vector<Press> out;
    for (int ms = from; ms <= to; ms += every) out.push_back({ms, false, result});
    return out;
}

std::vector<Press> operator+(std::vector<Press> a, const std::vector<Press>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(DoublePress, TheSecondPressCountsOnlyAsANewPressWithinTwoSeconds) {
    const Case cases[] = {
        // A terminal: no release is reported, so 400 ms apart is the shortest second press.
        {"terminal, 401 ms", false, {{0, false, R::First}, {401, false, R::Second}}},
        {"terminal, 399 ms is a repeat and spoils the pair", false,
         {{0, false, R::First}, {399, false, R::Repeat}, {401, false, R::Repeat}, {900, false, R::First},
          {1400, false, R::Second}}},
        {"terminal, 2 s is still in time", false, {{0, false, R::First}, {2000, false, R::Second}}},
        {"terminal, after 2 s it starts again", false,
         {{0, false, R::First}, {2001, false, R::First}, {2500, false, R::Second}}},
        {"terminal, a held key never makes a second", false,
         std::vector<Press>{{0, false, R::First}} + held(33, 2500, 33, R::Repeat) +
             std::vector<Press>{{3000, false, R::First}, {3450, false, R::Second}, {3900, false, R::First}}},
        // The Windows console marks a held key's presses: a new press counts at once.
        {"console, a quick double press", true, {{0, false, R::First}, {150, false, R::Second}}},
        {"console, held then pressed again", true,
         {{0, false, R::First}, {30, true, R::Repeat}, {60, true, R::Repeat}, {200, false, R::Second}}},
        {"console, a held key never makes a second", true,
         {{0, false, R::First}, {500, true, R::Repeat}, {1000, true, R::Repeat}, {1900, true, R::Repeat}}},
        {"console, after 2 s it starts again", true, {{0, false, R::First}, {2001, false, R::First}}},
    };
    const TimePoint start{std::chrono::hours(2)};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DoublePress keys(c.repeat_reported);
        for (const Press& p : c.presses) {
            SCOPED_TRACE(p.ms);
            EXPECT_EQ(keys.press(KeyPress{named_key(NamedKey::F8), p.repeat}, start + std::chrono::milliseconds(p.ms)),
                      p.result);
        }
    }
}

TEST(DoublePress, AnotherKeyBetweenTheTwoCancelsTheFirst) {
    const TimePoint start{std::chrono::hours(2)};
    DoublePress keys(false);
    const KeyPress f9{named_key(NamedKey::F9)};
    EXPECT_EQ(keys.press(f9, start), R::First);
    EXPECT_TRUE(keys.waiting(start + std::chrono::milliseconds(500)));
    keys.cancel();
    EXPECT_FALSE(keys.waiting(start + std::chrono::milliseconds(500)));
    EXPECT_EQ(keys.press(f9, start + std::chrono::milliseconds(600)), R::First);
}

}  // namespace double_press_cases
}  // namespace
}  // namespace quennet::tui
