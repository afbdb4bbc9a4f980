// The gate between a terminal's key press and an order: scripts of presses and order outcomes at
// given times, each step with the verdict it must get.

#include "trading/hotkey_gate.hpp"

#include <gtest/gtest.h>

#include <variant>

namespace quennet::trading {
namespace {

using std::chrono::milliseconds;
using Kind = GateVerdict::Kind;

const GateClock::time_point kStart{std::chrono::hours(1)};
GateClock::time_point at(int ms) { return kStart + milliseconds(ms); }

constexpr OrderAction kBuy = OrderAction::Buy;
constexpr OrderAction kSell = OrderAction::Sell;

// A press, claimed (it would send) or only asked (a ticket being filled).
struct Press {
    int ms;
    const char* chord;
    const char* symbol;
    OrderAction side;
    bool armed;
    std::optional<int> quote_ms;  // when the symbol's quote came
    bool claim;
    Kind kind;
    std::string text = {};
};
struct Settled {
    const char* symbol;
    OrderAction side;
};
struct Unknown {
    const char* symbol;
    OrderAction side;
    std::vector<std::string> ids;
};
struct Seen {
    const char* id;
};
struct Cleared {
    const char* symbol;
    OrderAction side;
};
using Step = std::variant<Press, Settled, Unknown, Seen, Cleared>;

void run(const std::vector<Step>& script) {
    HotkeyGate gate;
    int n = 0;
    for (const Step& step : script) {
        SCOPED_TRACE(::testing::Message() << "step " << n++);
        if (const auto* p = std::get_if<Press>(&step)) {
            const HotkeyAsk ask{.chord = p->chord,
                                .symbol = p->symbol,
                                .side = p->side,
                                .now = at(p->ms),
                                .armed = p->armed,
                                .quote_received = p->quote_ms ? std::optional(at(*p->quote_ms)) : std::nullopt};
            const GateVerdict got = p->claim ? gate.claim(ask) : gate.ask(ask);
            EXPECT_EQ(got.kind, p->kind) << got.text;
            EXPECT_EQ(got.text, p->text);
        } else if (const auto* s = std::get_if<Settled>(&step)) {
            gate.settled(s->symbol, s->side);
        } else if (const auto* u = std::get_if<Unknown>(&step)) {
            gate.unknown(u->symbol, u->side, u->ids);
        } else if (const auto* seen = std::get_if<Seen>(&step)) {
            gate.order_seen(seen->id);
        } else if (const auto* c = std::get_if<Cleared>(&step)) {
            gate.clear(c->symbol, c->side);
        }
    }
}

const std::string kAaplBuyInFlight = "Refused: an order for AAPL BUY is still in flight. Nothing was sent.";
const std::string kAaplBuyUnknown =
    "Refused: an order for AAPL BUY is of unknown state: check it, then clear its row. Nothing was sent.";

TEST(HotkeyGate, AKeyAgainWithin250MsOnTheSameSymbolIsIgnoredAndAHeldKeyNeverSendsTwice) {
    run({
        Press{0, "Shift+!", "AAPL", kBuy, true, 0, true, Kind::Go},
        Press{30, "Shift+!", "AAPL", kBuy, true, 0, true, Kind::Ignored,
              "Ignored Shift+! on AAPL: the same key again within 250 ms"},
        Settled{"AAPL", kBuy},
        // Auto-repeat goes on every 30 ms: each press counts from the one before it.
        Press{60, "Shift+!", "AAPL", kBuy, true, 0, true, Kind::Ignored,
              "Ignored Shift+! on AAPL: the same key again within 250 ms"},
        Press{300, "Shift+!", "AAPL", kBuy, true, 0, true, Kind::Ignored,
              "Ignored Shift+! on AAPL: the same key again within 250 ms"},
        // Another key, or the same key on another symbol, is no repeat.
        Press{310, "Shift+@", "AAPL", kBuy, true, 0, true, Kind::Go},
        Settled{"AAPL", kBuy},
        Press{320, "Shift+!", "MSFT", kBuy, true, 0, true, Kind::Go},
        // Released: 250 ms after the last press, the key acts again (249 ms would not).
        Press{549, "Shift+!", "AAPL", kBuy, true, 0, true, Kind::Ignored,
              "Ignored Shift+! on AAPL: the same key again within 250 ms"},
        Press{799, "Shift+!", "AAPL", kBuy, true, 0, true, Kind::Go},
    });
}

TEST(HotkeyGate, OneOrderInFlightPerSymbolAndSideUntilItEnds) {
    run({
        Press{0, "Shift+!", "AAPL", kBuy, true, 0, true, Kind::Go},
        Press{1000, "Shift+@", "AAPL", kBuy, true, 900, true, Kind::Refused, kAaplBuyInFlight},
        // The other side, and another symbol, are free.
        Press{1010, "Alt+1", "AAPL", kSell, true, 900, true, Kind::Go},
        Press{1020, "Shift+!", "MSFT", kBuy, true, 900, true, Kind::Go},
        // A ticket being filled is asked too: it would not send either.
        Press{1500, "Shift+@", "AAPL", kBuy, false, 900, false, Kind::Refused, kAaplBuyInFlight},
        Settled{"AAPL", kBuy},
        Press{2000, "Shift+@", "AAPL", kBuy, true, 1900, true, Kind::Go},
        Press{2300, "Alt+1", "AAPL", kSell, true, 1900, true, Kind::Refused,
              "Refused: an order for AAPL SELL is still in flight. Nothing was sent."},
    });
}

TEST(HotkeyGate, AnUnknownOrderBlocksUntilTheStreamShowsItOrTheUserClearsIt) {
    run({
        Press{0, "Shift+!", "AAPL", kBuy, true, 0, true, Kind::Go},
        Unknown{"AAPL", kBuy, {"700001", "req-17"}},
        Press{1000, "Shift+!", "AAPL", kBuy, true, 900, true, Kind::Refused, kAaplBuyUnknown},
        // A ticket's Enter has no key of its own: no repeat rule, the same block.
        Press{1100, "", "AAPL", kBuy, false, 900, true, Kind::Refused, kAaplBuyUnknown},
        Seen{"700002"},
        Press{2000, "Shift+!", "AAPL", kBuy, true, 1900, true, Kind::Refused, kAaplBuyUnknown},
        Seen{"req-17"},
        Press{3000, "Shift+!", "AAPL", kBuy, true, 2900, true, Kind::Go},
        Unknown{"AAPL", kBuy, {}},
        // With no id to match, only the user lifts it.
        Seen{""},
        Press{4000, "Shift+!", "AAPL", kBuy, true, 3900, true, Kind::Refused, kAaplBuyUnknown},
        Cleared{"AAPL", kBuy},
        Press{5000, "Shift+!", "AAPL", kBuy, true, 4900, true, Kind::Go},
    });
}

TEST(HotkeyGate, ArmedAHotkeyOnAQuoteOlderThan10SecondsIsRefused) {
    run({
        Press{10000, "Shift+!", "AAPL", kBuy, true, 0, true, Kind::Go},
        Settled{"AAPL", kBuy},
        Press{20001, "Shift+!", "AAPL", kBuy, true, 10000, true, Kind::Refused,
              "Refused: the quote for AAPL is 10.0 s old (stale after 10 s). Nothing was sent."},
        Press{35000, "Shift+!", "AAPL", kBuy, true, 10000, true, Kind::Refused,
              "Refused: the quote for AAPL is 25.0 s old (stale after 10 s). Nothing was sent."},
        // No quote at all is the price rule's to refuse.
        Press{36000, "Shift+!", "MSFT", kBuy, true, std::nullopt, false, Kind::Go},
        // SAFE, the key fills a ticket: its Enter re-prices a stale one.
        Press{37000, "Shift+!", "AAPL", kBuy, false, 10000, false, Kind::Go},
    });
    EXPECT_FALSE(quote_is_stale(at(0), at(10000)));
    EXPECT_TRUE(quote_is_stale(at(0), at(10001)));
    EXPECT_TRUE(quote_is_stale(std::nullopt, at(0)));
}

}  // namespace
}  // namespace quennet::trading
