// What the trading operations make the platform push on the stream, as the connector's event
// stream delivers it: order updates, the history's orders, instruments and prices, and the
// short-locate request through quote, offer and fill.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "trading_fixture.hpp"

namespace quennet::dxtrade {
namespace {

using namespace test;

std::vector<std::string> chain_ids(const std::vector<Order>& orders) {
    std::vector<std::string> out;
    for (const auto& o : orders) out.push_back(o.order_chain_id.value_or("?") + ":" + o.status.value_or("?"));
    return out;
}

// Counts events of type E.
template <class E>
std::function<bool(const std::vector<BrokerEvent>&)> at_least(std::size_t n) {
    return [n](const std::vector<BrokerEvent>& seen) { return events_of<E>(seen).size() >= n; };
}

TEST(DxTradeTradingStream, OrderOperationsArePushedAsOrdersMessages) {
    Connected c;
    ASSERT_TRUE(c.ok());
    auto stream = c.connection->start_event_stream();
    ASSERT_TRUE(stream.has_value()) << stream.error().display();
    Broker& b = c.broker();

    ASSERT_TRUE(b.place_order("AAPL", "BUY", "LIMIT", 3, 188.0, "GTC", std::nullopt, "1").has_value());
    auto placed = events_of<event::Orders>(read_events_until(stream->events, at_least<event::Orders>(1)));
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].account_id, "1001");
    EXPECT_EQ(chain_ids(placed[0].orders), (std::vector<std::string>{"501:WORKING", "700001:WORKING"}));
    const Order& fresh = placed[0].orders.back();
    EXPECT_EQ(fresh.instrument, "AAPL");
    EXPECT_EQ(fresh.side, "BUY");
    EXPECT_EQ(fresh.tif, "GTC");
    EXPECT_EQ(fresh.limit_price, 188.0);
    EXPECT_EQ(fresh.quantity, 3.0);

    ASSERT_TRUE(b.cancel_order("1001", "700001").has_value());
    auto cancelled = events_of<event::Orders>(read_events_until(stream->events, at_least<event::Orders>(1)));
    ASSERT_EQ(cancelled.size(), 1u);
    EXPECT_EQ(chain_ids(cancelled[0].orders), (std::vector<std::string>{"501:WORKING", "700001:CANCELED"}));
    auto again = b.cancel_order("1001", "700001");
    ASSERT_FALSE(again.has_value());
    EXPECT_NE(again.error().display().find("HTTP 409 from "), std::string::npos) << again.error().display();

    // Closing sells the long position at the market; the position list loses it.
    ASSERT_TRUE(b.close_position("AAPL", "AAPL").has_value());
    auto seen = read_events_until(stream->events, [](const std::vector<BrokerEvent>& s) {
        return !events_of<event::Orders>(s).empty() && !events_of<event::Positions>(s).empty();
    });
    auto closing = events_of<event::Orders>(seen);
    ASSERT_EQ(closing.size(), 1u);
    const Order& sell = closing[0].orders.back();
    EXPECT_EQ(sell.type, "MARKET");
    EXPECT_EQ(sell.side, "SELL");
    EXPECT_EQ(sell.quantity, -10.0);
    EXPECT_EQ(sell.status, "COMPLETED");
    auto positions = events_of<event::Positions>(seen);
    ASSERT_EQ(positions.size(), 1u);
    ASSERT_EQ(positions[0].positions.size(), 1u);
    EXPECT_EQ(positions[0].positions[0].symbol, "TSLA");
    auto gone = b.close_position("AAPL", "AAPL");
    ASSERT_FALSE(gone.has_value());
    EXPECT_NE(gone.error().display().find("POSITION_NOT_FOUND"), std::string::npos) << gone.error().display();
}

TEST(DxTradeTradingStream, TheHistoryArrivesAsOrdersMessagesOfTheRange) {
    auto s = trading_scenario();
    s.history_chunk = 2;
    Connected c(std::move(s));
    ASSERT_TRUE(c.ok());
    auto stream = c.connection->start_event_stream();
    ASSERT_TRUE(stream.has_value()) << stream.error().display();

    // 0 lies in the range: all three orders, in messages of two.
    ASSERT_TRUE(c.broker().request_order_history(-5, 1765880000000).has_value());
    auto all = events_of<event::Orders>(read_events_until(stream->events, at_least<event::Orders>(2)));
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(chain_ids(all[0].orders), (std::vector<std::string>{"401:COMPLETED", "402:CANCELED"}));
    EXPECT_EQ(chain_ids(all[1].orders), (std::vector<std::string>{"501:WORKING"}));
    EXPECT_EQ(all[0].orders[0].side, "SELL");  // filled in from the negative quantity
    EXPECT_EQ(all[0].orders[1].issue_time, "1970-01-01T00:00:00Z");

    // A range after 0 leaves out the order created at 0.
    ASSERT_TRUE(c.broker().request_order_history(1, 1765880000000).has_value());
    auto later = events_of<event::Orders>(read_events_until(stream->events, at_least<event::Orders>(1)));
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(chain_ids(later[0].orders), (std::vector<std::string>{"401:COMPLETED", "501:WORKING"}));
}

TEST(DxTradeTradingStream, SubscriptionsBringInstrumentsAndPrices) {
    Connected c;
    ASSERT_TRUE(c.ok());
    auto stream = c.connection->start_event_stream();
    ASSERT_TRUE(stream.has_value()) << stream.error().display();
    const std::vector<std::string> symbols = {"AAPL", "MSFT", "NOPE"};
    ASSERT_TRUE(c.broker().subscribe_market_data(symbols).has_value());
    // INSTRUMENTS with the two known symbols; QUOTE for both, TRADE for AAPL (SUMMARY gives none).
    auto seen = read_events_until(stream->events, [](const std::vector<BrokerEvent>& s) {
        return !events_of<event::Instruments>(s).empty() && events_of<event::PriceUpdate>(s).size() >= 3;
    });
    auto instruments = events_of<event::Instruments>(seen);
    ASSERT_EQ(instruments.size(), 1u);
    ASSERT_EQ(instruments[0].instruments.size(), 2u);
    EXPECT_EQ(instruments[0].instruments[0].symbol, "AAPL");
    EXPECT_EQ(instruments[0].instruments[1].symbol, "MSFT");
    auto prices = events_of<event::PriceUpdate>(seen);
    ASSERT_EQ(prices.size(), 3u);
    EXPECT_EQ(prices[0].quote, (Quote{189.5, 189.7, 189.6, 1765880000000, "AAPL"}));
    EXPECT_EQ(prices[1].quote, (Quote{410.1, 410.3, std::nullopt, std::nullopt, "MSFT"}));
    EXPECT_EQ(prices[2].quote, (Quote{std::nullopt, std::nullopt, 189.55, 1765880001000, "AAPL"}));
}

TEST(DxTradeTradingStream, AShortLocateGoesThroughQuoteOfferAndFill) {
    Connected c;
    ASSERT_TRUE(c.ok());
    auto stream = c.connection->start_event_stream();
    ASSERT_TRUE(stream.has_value()) << stream.error().display();
    Broker& b = c.broker();
    auto updates = [&](std::size_t n) {
        std::vector<ShortLocateRequest> out;
        for (auto& u : events_of<event::ShortLocateUpdate>(
                 read_events_until(stream->events, at_least<event::ShortLocateUpdate>(n))))
            out.push_back(u.request);
        return out;
    };

    ASSERT_TRUE(b.short_locate_issue("TSLA", 300).has_value());
    auto issued = updates(3);
    ASSERT_EQ(issued.size(), 3u);
    EXPECT_EQ(issued[0].status, ShortLocateStatus::Pending);
    EXPECT_FALSE(issued[0].expires_at.has_value());
    for (const auto& r : issued) {
        EXPECT_EQ(r.id, "880001");
        EXPECT_EQ(r.symbol, "TSLA");
        EXPECT_EQ(r.requested_quantity, 300);
    }
    for (const auto* quoted : {&issued[1], &issued[2]}) {  // the quote, then the offer
        EXPECT_EQ(quoted->status, ShortLocateStatus::Quoted);
        EXPECT_EQ(quoted->destination, "LOC1");
        EXPECT_EQ(quoted->available_quantity, 300);
        EXPECT_EQ(quoted->rate_per_share, 0.02);
        EXPECT_EQ(quoted->total_cost, 6.0);
        ASSERT_TRUE(quoted->expires_at.has_value());
        EXPECT_FALSE(quoted->expires_at->empty());
    }

    ASSERT_TRUE(b.short_locate_accept("880001").has_value());
    auto filled = updates(2);
    ASSERT_EQ(filled.size(), 2u);
    EXPECT_EQ(filled[0].status, ShortLocateStatus::Accepted);  // the order, now LOCATE_FILLED
    EXPECT_EQ(filled[1].status, ShortLocateStatus::Accepted);  // its status, FILLED
    EXPECT_EQ(filled[1].id, "880001");
    auto twice = b.short_locate_accept("880001");
    ASSERT_FALSE(twice.has_value());
    EXPECT_EQ(twice.error().display(), "HTTP error: Short locate accept failed: " + c.base() +
                                           "/api/shortlocate/accept?accountId=1001&shortLocateOrderId=880001: status code 409");

    ASSERT_TRUE(b.short_locate_issue("TSLA", 10).has_value());
    ASSERT_EQ(updates(3).size(), 3u);
    ASSERT_TRUE(b.short_locate_decline("880002").has_value());
    auto declined = updates(1);
    ASSERT_EQ(declined.size(), 1u);
    EXPECT_EQ(declined[0].id, "880002");
    EXPECT_EQ(declined[0].status, ShortLocateStatus::Declined);
}

}  // namespace
}  // namespace quennet::dxtrade

namespace quennet::dxtrade {
namespace {

TEST(DxTradeTradingScenario, TradingMembersAreReadFromTheScenarioText) {
    auto s = sim::DxScenario::from_json(json::parse(R"({
        "accounts": [{"id": 1}],
        "order_history": {"1": [{"orderId": 1}]},
        "history_chunk": 3,
        "market_data": {"AAPL": {"quote": {"bid": 1.5}}},
        "push_delay_ms": 25,
        "short_locate": {"destinations": ["D"], "rate": 0.5}})"));
    ASSERT_TRUE(s.has_value()) << s.error();
    EXPECT_EQ(s->order_history.at("1"), json::parse(R"([{"orderId": 1}])"));
    EXPECT_EQ(s->history_chunk, 3u);
    EXPECT_EQ(s->market_data.at("AAPL").at("quote").at("bid"), 1.5);
    EXPECT_EQ(s->push_delay, 25ms);
    EXPECT_EQ(s->short_locate_rate, 0.5);

    const std::pair<const char*, const char*> wrong[] = {
        {R"({"order_history": {"1": {}}})", "order_history.1: expected array, got object"},
        {R"({"history_chunk": -1})", "history_chunk: expected a whole number of 0 or more"},
        {R"({"push_delay_ms": 1.5})", "push_delay_ms: expected a whole number of 0 or more"},
        {R"({"market_data": []})", "market_data: expected object, got array"},
        {R"({"short_locate": {"rate": "low"}})", "short_locate.rate: expected number"},
    };
    for (const auto& [text, error] : wrong) {
        SCOPED_TRACE(text);
        auto bad = sim::DxScenario::from_json(json::parse(text));
        ASSERT_FALSE(bad.has_value());
        EXPECT_EQ(bad.error(), error);
    }
}

}  // namespace
}  // namespace quennet::dxtrade
