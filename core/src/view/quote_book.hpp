#pragma once

// The quotes a front end shows while it follows symbols: every update merged into the symbol's
// last quote (a price or time the update lacks keeps its last value), delayed data marked, and a
// symbol whose last update has turned stale_after old marked stale, once per silence.

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/broker_event.hpp"

namespace quennet {

class QuoteBook {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kStaleAfter{10'000};

    struct Entry {
        Quote quote;                // the symbol's updates merged
        bool delayed = false;       // the last update's prices are delayed market data
        Clock::time_point updated;  // when the last update came
        bool stale = false;         // marked stale, and no update since
    };

    explicit QuoteBook(std::chrono::milliseconds stale_after = kStaleAfter) : stale_after_(stale_after) {}

    // Merges an update into its symbol's quote; the symbol's entry, fresh again.
    const Entry& apply(const event::PriceUpdate& update, Clock::time_point now = Clock::now());

    // The entries whose last update has turned stale_after old by `now` and that were not marked
    // since, in symbol order; they are marked stale.
    [[nodiscard]] std::vector<const Entry*> take_stale(Clock::time_point now = Clock::now());

    // When the next entry that is not marked turns stale; nullopt when none will.
    [[nodiscard]] std::optional<Clock::time_point> next_stale_at() const;

    // The symbol's entry, if it has had an update.
    [[nodiscard]] const Entry* find(std::string_view symbol) const;

private:
    std::chrono::milliseconds stale_after_;
    std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace quennet
