// The quote book a watch shows: updates merged per symbol, delayed data marked, a silent symbol
// marked stale once per silence.
#include "view/quote_book.hpp"

#include <gtest/gtest.h>

namespace quennet {
namespace {

using namespace std::chrono_literals;
using Clock = QuoteBook::Clock;

event::PriceUpdate update(std::string symbol, std::optional<double> bid, std::optional<double> ask,
                          std::optional<double> last, std::optional<std::int64_t> time, bool delayed = false) {
    return {.quote = {.bid = bid, .ask = ask, .last = last, .time = time, .symbol = std::move(symbol)},
            .delayed = delayed};
}

TEST(QuoteBook, AnUpdateKeepsTheLastValueOfWhatItLacks) {
    struct Step {
        event::PriceUpdate in;
        Quote merged;
        bool delayed;
    };
    const Step steps[] = {
        {update("AAPL", 189.25, 189.27, std::nullopt, 1000), {189.25, 189.27, std::nullopt, 1000, "AAPL"}, false},
        // A trade alone: the bid and ask stay.
        {update("AAPL", std::nullopt, std::nullopt, 189.26, 2000), {189.25, 189.27, 189.26, 2000, "AAPL"}, false},
        // Another symbol is a quote of its own.
        {update("MSFT", 1, std::nullopt, std::nullopt, std::nullopt, true), {1, std::nullopt, std::nullopt, std::nullopt, "MSFT"}, true},
        // Without a time the last one stays; the delayed mark is the update's.
        {update("AAPL", 189.3, std::nullopt, std::nullopt, std::nullopt, true), {189.3, 189.27, 189.26, 2000, "AAPL"}, true},
        {update("AAPL", std::nullopt, 189.4, std::nullopt, 3000), {189.3, 189.4, 189.26, 3000, "AAPL"}, false},
    };
    QuoteBook book;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        const auto& entry = book.apply(steps[i].in);
        EXPECT_EQ(entry.quote, steps[i].merged);
        EXPECT_EQ(entry.delayed, steps[i].delayed);
    }
    ASSERT_NE(book.find("MSFT"), nullptr);
    EXPECT_EQ(book.find("MSFT")->quote.bid, 1);
    EXPECT_EQ(book.find("TSLA"), nullptr);
}

TEST(QuoteBook, ASilentSymbolTurnsStaleOncePerSilence) {
    QuoteBook book(10s);
    const auto t0 = Clock::time_point{} + 1h;
    EXPECT_EQ(book.next_stale_at(), std::nullopt);
    book.apply(update("AAPL", 1, 2, 3, 1), t0);
    book.apply(update("MSFT", 1, 2, 3, 1), t0 + 4s);
    EXPECT_EQ(book.next_stale_at(), t0 + 10s);

    EXPECT_TRUE(book.take_stale(t0 + 9999ms).empty());
    auto stale = book.take_stale(t0 + 10s);
    ASSERT_EQ(stale.size(), 1u);
    EXPECT_EQ(stale[0]->quote.symbol, "AAPL");
    EXPECT_TRUE(stale[0]->stale);
    // Marked once: the next to turn stale is MSFT.
    EXPECT_TRUE(book.take_stale(t0 + 13s).empty());
    EXPECT_EQ(book.next_stale_at(), t0 + 14s);

    // An update makes it fresh; a new silence marks it again, with its merged prices.
    book.apply(update("AAPL", std::nullopt, std::nullopt, 4, std::nullopt), t0 + 20s);
    EXPECT_FALSE(book.find("AAPL")->stale);
    stale = book.take_stale(t0 + 30s);
    ASSERT_EQ(stale.size(), 2u);
    EXPECT_EQ(stale[0]->quote, (Quote{1, 2, 4, 1, "AAPL"}));
    EXPECT_EQ(stale[1]->quote.symbol, "MSFT");
    EXPECT_EQ(book.next_stale_at(), std::nullopt);
}

}  // namespace
}  // namespace quennet
