// A hotkey's limit price from the quote, the binding's offset and the price increment.

#include "trading/hotkey_price.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace quennet::trading {
namespace {

constexpr auto kNone = std::nullopt;

TEST(HotkeyPrice, TakesTheTouchOrElseTheLastWithTheOffsetRoundedAwayFromTheUsersFavour) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        OrderAction side;
        std::optional<double> bid, ask, last;
        double offset;
        std::optional<double> increment;
        double price;
        PriceBasis basis;
    };
    const Case cases[] = {
        {"buy at the ask", OrderAction::Buy, 150.00, 150.02, 150.01, 0, kNone, 150.02, PriceBasis::Ask},
        {"buy at the ask plus offset", OrderAction::Buy, 150.00, 150.02, 150.01, 0.05, kNone, 150.07, PriceBasis::Ask},
        {"buy, no ask: the last", OrderAction::Buy, 150.00, kNone, 150.01, 0.05, kNone, 150.06, PriceBasis::Last},
        {"sell at the bid", OrderAction::Sell, 150.00, 150.02, 150.01, 0, kNone, 150.00, PriceBasis::Bid},
        {"sell: 10.25 - 0.05 is 10.20", OrderAction::Sell, 10.25, 10.30, kNone, 0.05, kNone, 10.20, PriceBasis::Bid},
        {"buy: 10.15 + 0.05 is 10.20", OrderAction::Buy, kNone, 10.15, kNone, 0.05, kNone, 10.20, PriceBasis::Ask},
        {"sell, no bid: the last", OrderAction::Sell, kNone, 10.30, 10.27, 0.05, kNone, 10.22, PriceBasis::Last},
        {"a bid of 0 is none", OrderAction::Sell, 0.0, 10.30, 10.27, 0, kNone, 10.27, PriceBasis::Last},
        {"a NaN ask is none", OrderAction::Buy, 10.0, nan, 10.27, 0, kNone, 10.27, PriceBasis::Last},
        {"buy rounds up to the cent", OrderAction::Buy, kNone, 150.011, kNone, 0, kNone, 150.02, PriceBasis::Ask},
        {"sell rounds down to the cent", OrderAction::Sell, 150.019, kNone, kNone, 0, kNone, 150.01, PriceBasis::Bid},
        {"below 1.00: four places, up", OrderAction::Buy, kNone, 0.12341, kNone, 0, kNone, 0.1235, PriceBasis::Ask},
        {"below 1.00: four places, down", OrderAction::Sell, 0.12349, kNone, kNone, 0, kNone, 0.1234, PriceBasis::Bid},
        {"buy crossing 1.00 rounds up to a cent", OrderAction::Buy, kNone, 0.99, kNone, 0.015, kNone, 1.01,
         PriceBasis::Ask},
        {"negative offset", OrderAction::Buy, kNone, 20.00, kNone, -0.01, kNone, 19.99, PriceBasis::Ask},
        {"increment 0.25, buy up", OrderAction::Buy, kNone, 4501.10, kNone, 0, 0.25, 4501.25, PriceBasis::Ask},
        {"increment 0.25, sell down", OrderAction::Sell, 4501.10, kNone, kNone, 0, 0.25, 4501.00, PriceBasis::Bid},
        {"increment 0.25, on a step", OrderAction::Sell, 4501.75, kNone, kNone, 0.25, 0.25, 4501.50,
         PriceBasis::Bid},
        {"increment 0.0001 above 1.00", OrderAction::Buy, kNone, 1.08523, kNone, 0, 0.0001, 1.0853, PriceBasis::Ask},
        {"increment 0.0001, sum on a step", OrderAction::Sell, 1.1003, kNone, kNone, 0.0002, 0.0001, 1.1001,
         PriceBasis::Bid},
        {"increment 5 (an index)", OrderAction::Buy, kNone, 18003, kNone, 0, 5.0, 18005, PriceBasis::Ask},
        {"a zero increment: cents", OrderAction::Buy, kNone, 12.341, kNone, 0, 0.0, 12.35, PriceBasis::Ask},
        {"large price", OrderAction::Buy, kNone, 612345.67, kNone, 0.1, kNone, 612345.77, PriceBasis::Ask},
        {"large price, sell", OrderAction::Sell, 999999.99, kNone, kNone, 0.01, kNone, 999999.98, PriceBasis::Bid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Quote quote{.bid = c.bid, .ask = c.ask, .last = c.last, .time = kNone, .symbol = "AAPL"};
        const auto got = hotkey_price(c.side, "AAPL", &quote, c.offset, c.increment);
        ASSERT_TRUE(got.has_value()) << got.error();
        // Exactly the decimal: a user reads the number, and the broker refuses one off its step.
        EXPECT_EQ(got->price, c.price);
        EXPECT_EQ(got->basis, c.basis);
    }
}

TEST(HotkeyPrice, RefusesWithoutAPriceOrWhenThePriceIsNotAboveZero) {
    const std::string no_quote = "No quote for AAPL: the hotkey needs a bid, an ask or a last price";
    struct Case {
        const char* name;
        OrderAction side;
        std::optional<Quote> quote;
        double offset;
        std::string error;
    };
    const Case cases[] = {
        {"no quote at all", OrderAction::Buy, kNone, 0, no_quote},
        {"an empty quote", OrderAction::Sell, Quote{.symbol = "AAPL"}, 0, no_quote},
        // The other side's price is no price for this side.
        {"buy with a bid only", OrderAction::Buy, Quote{.bid = 10.0, .symbol = "AAPL"}, 0, no_quote},
        {"sell with an ask only", OrderAction::Sell, Quote{.ask = 10.0, .symbol = "AAPL"}, 0, no_quote},
        {"a negative last is none", OrderAction::Sell, Quote{.last = -1.0, .symbol = "AAPL"}, 0, no_quote},
        {"sell below zero", OrderAction::Sell, Quote{.last = 0.03, .symbol = "AAPL"}, 0.05,
         "No price for AAPL SELL: the last 0.03 minus 0.05 comes to -0.02"},
        {"sell to zero", OrderAction::Sell, Quote{.bid = 0.05, .symbol = "AAPL"}, 0.05,
         "No price for AAPL SELL: the bid 0.05 minus 0.05 comes to 0"},
        {"buy with a large negative offset", OrderAction::Buy, Quote{.ask = 1.5, .symbol = "AAPL"}, -2,
         "No price for AAPL BUY: the ask 1.5 plus -2 comes to -0.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = hotkey_price(c.side, "AAPL", c.quote ? &*c.quote : nullptr, c.offset, kNone);
        ASSERT_FALSE(got.has_value()) << got->price;
        EXPECT_EQ(got.error(), c.error);
    }
}

TEST(RoundPrice, APriceWithinABillionthOfAStepIsOnIt) {
    // Sums whose binary value lies just below or above the decimal step.
    EXPECT_EQ(round_price(10.25 - 0.05, false, kNone), 10.20);
    EXPECT_EQ(round_price(10.15 + 0.05, true, kNone), 10.20);
    EXPECT_EQ(round_price(0.1 + 0.2, true, kNone), 0.3);
    EXPECT_EQ(round_price(1.1 * 3, false, 0.1), 3.3);
    // Off by more than the tolerance is off the step.
    EXPECT_EQ(round_price(10.20 + 2e-9, true, kNone), 10.21);
    EXPECT_EQ(round_price(10.20 - 2e-9, false, kNone), 10.19);
    // An increment that does not divide 1 still gives its multiples.
    EXPECT_NEAR(round_price(10.0, true, 0.3), 10.2, 1e-12);
}

}  // namespace
}  // namespace quennet::trading
