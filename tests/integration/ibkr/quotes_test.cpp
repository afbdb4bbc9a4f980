// The connector's quote stream against the simulated gateway: quotes of ticking symbols (live
// and delayed), the refusals named per symbol, silence for a symbol that never trades, the
// cancels when the receiver is dropped, and the end of the stream when the connection is lost.

#include <array>
#include <chrono>
#include <cmath>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "ibkr_fixture.hpp"

namespace quennet::ibkr::testing {
namespace {

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A quote's bid, ask and last, absent as nullopt.
using TickState = std::array<std::optional<double>, 3>;
using TickStates = std::vector<TickState>;

// The states a ticking symbol of the simulator goes through, one per tick: bid, ask and last come
// first, then the next three ticks move bid, ask and last in turn by one cent.
TickStates tick_states(double bid, double ask, double last) {
    const auto cent = [](double price) { return std::round(price * 100.0 + 1.0) / 100.0; };
    return {{bid, std::nullopt, std::nullopt}, {bid, ask, std::nullopt}, {bid, ask, last},
            {cent(bid), ask, last},            {cent(bid), cent(ask), last}, {cent(bid), cent(ask), cent(last)}};
}

bool same(const Quote& q, const TickState& s) {
    const auto near = [](const std::optional<double>& a, const std::optional<double>& b) {
        return a.has_value() == b.has_value() && (!a || std::abs(*a - *b) < 1e-9);
    };
    return near(q.bid, s[0]) && near(q.ask, s[1]) && near(q.last, s[2]);
}

struct QuoteRun {
    explicit QuoteRun(sim::TwsScenario scenario = demo_scenario()) : gw(std::move(scenario)) {
        auto c = connect(gw.config(), quick_options());
        EXPECT_TRUE(c.has_value()) << c.error().display();
        if (c) connection.emplace(std::move(*c));
    }
    Result<EventStream> open(std::vector<std::string> symbols) { return open_quote_stream(*connection, std::move(symbols)); }

    Gateway gw;
    std::optional<Connection> connection;
};

TEST(IbkrQuotes, QuotesOfLiveAndDelayedSymbolsAsTicksChangeThem) {
    QuoteRun run;
    ASSERT_TRUE(run.connection);
    ASSERT_TRUE(run.connection->start_quote_stream);
    const std::int64_t before = now_ms();
    auto stream = run.open({"AAPL", "MSFT"});
    ASSERT_TRUE(stream.has_value()) << stream.error().display();
    // The connection's own event stream is left for the caller.
    EXPECT_TRUE(run.connection->start_event_stream.available());

    // Per symbol, the quotes in arrival order, until the symbol has gone through its first
    // three moves (bid, ask, last by one cent each).
    std::map<std::string, std::vector<Quote>> quotes;
    auto moved_three_times = [&](const std::string& symbol, const TickStates& states) {
        const auto& list = quotes[symbol];
        return !list.empty() && same(list.back(), states[5]);
    };
    const TickStates aapl = tick_states(189.5, 189.52, 189.51);
    const TickStates msft = tick_states(410.1, 410.15, 410.12);
    while (!moved_three_times("AAPL", aapl) || !moved_three_times("MSFT", msft)) {
        auto update = next_event<event::PriceUpdate>(stream->events);
        ASSERT_TRUE(update.has_value()) << "quotes stopped";
        quotes[update->quote.symbol].push_back(update->quote);
        ASSERT_LE(quotes[update->quote.symbol].size(), 6u) << "more updates than ticks";
    }
    // Each update is the state after one of the ticks, in tick order: ticks that came together
    // make one update, and no update shows a state between two ticks. Delayed data (MSFT) where
    // live is not permitted.
    for (const auto& [symbol, states] : {std::pair{"AAPL", aapl}, std::pair{"MSFT", msft}}) {
        SCOPED_TRACE(symbol);
        std::size_t at = 0;
        for (const Quote& q : quotes[symbol]) {
            while (at < states.size() && !same(q, states[at])) ++at;
            ASSERT_LT(at, states.size()) << "bid " << q.bid.value_or(-1) << " ask " << q.ask.value_or(-1) << " last "
                                         << q.last.value_or(-1);
            ++at;
        }
    }
    for (const auto& [symbol, list] : quotes) {
        for (const auto& q : list) {
            ASSERT_TRUE(q.time.has_value());
            EXPECT_GE(*q.time, before);
            EXPECT_LE(*q.time, now_ms());
        }
    }
    // Delayed data was asked for before the first market-data request.
    std::vector<int> ids;
    for (const auto& r : run.gw.gateway.requests()) {
        if (r.message_id() == 59 || r.message_id() == 1) ids.push_back(r.message_id());
        EXPECT_EQ(r.problem, "");
    }
    EXPECT_EQ(ids, (std::vector<int>{59, 1, 1}));
    EXPECT_EQ(run.gw.requests_with_id(59)[0].fields, (std::vector<std::string>{"59", "1", "3"}));
}

TEST(IbkrQuotes, RefusedSymbolsAreNamedAndASilentOneGivesNothing) {
    QuoteRun run;
    ASSERT_TRUE(run.connection);
    auto stream = run.open({"NOSUCH", "TSLA", "ZVZZT"});
    ASSERT_TRUE(stream.has_value()) << stream.error().display();
    std::map<std::string, std::string> failed;
    const auto deadline = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < deadline) {
        auto event = stream->events.recv_timeout(100ms);
        if (!event) {
            ASSERT_EQ(event.error(), RecvError::Timeout) << "the stream ended";
            continue;
        }
        if (auto* f = std::get_if<event::QuoteFailed>(&*event)) {
            failed[f->symbol] = f->message;
        } else {
            ADD_FAILURE() << "unexpected event " << event->index();
        }
    }
    EXPECT_EQ(failed, (std::map<std::string, std::string>{
                          {"NOSUCH", "unknown symbol NOSUCH: error 200: No security definition has been found for the "
                                     "request"},
                          {"TSLA", "no market data permission for TSLA: error 10168: Requested market data is not "
                                   "subscribed. Delayed market data is not enabled."},
                      }));
}

TEST(IbkrQuotes, DroppingTheReceiverCancelsEveryRequest) {
    QuoteRun run;
    ASSERT_TRUE(run.connection);
    auto stream = run.open({"AAPL", "ZVZZT"});
    ASSERT_TRUE(stream.has_value());
    ASSERT_TRUE(next_event<event::PriceUpdate>(stream->events).has_value());
    EXPECT_TRUE(run.gw.requests_with_id(2).empty());
    {
        Receiver<BrokerEvent> dropped = std::move(stream->events);
    }
    ASSERT_TRUE(run.gw.gateway.wait_for_requests(2, 2, 2000ms)) << "the requests were not cancelled";
    std::set<std::string> asked;
    std::set<std::string> cancelled;
    for (const auto& r : run.gw.requests_with_id(1)) asked.insert(r.fields[2]);
    for (const auto& r : run.gw.requests_with_id(2)) cancelled.insert(r.fields[2]);
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(cancelled, asked);
    stream->thread.join();  // every worker is done
}

TEST(IbkrQuotes, LostConnectionEndsTheStream) {
    QuoteRun run;
    ASSERT_TRUE(run.connection);
    auto stream = run.open({"AAPL", "TSLA"});
    ASSERT_TRUE(stream.has_value());
    ASSERT_TRUE(next_event<event::QuoteFailed>(stream->events).has_value());
    ASSERT_TRUE(next_event<event::PriceUpdate>(stream->events).has_value());
    run.gw.gateway.drop_connections(true);
    EXPECT_TRUE(wait_disconnected(stream->events));
    stream->thread.join();
}

TEST(IbkrQuotes, EndingTheStreamReturnsOnlyOnceEveryWorkerIsDone) {
    QuoteRun run;
    ASSERT_TRUE(run.connection);
    // A ticking symbol, a refused one (its worker idles) and a silent one.
    auto stream = run.open({"AAPL", "TSLA", "ZVZZT"});
    ASSERT_TRUE(stream.has_value());
    ASSERT_TRUE(next_event<event::PriceUpdate>(stream->events).has_value());
    end_event_stream(*stream);
    EXPECT_TRUE(ended_now(stream->events));
    EXPECT_FALSE(stream->thread.joinable());
    EXPECT_TRUE(run.gw.gateway.wait_for_requests(2, 2, 2000ms)) << "the live requests were not cancelled";
    run.connection->broker->disconnect();
}

TEST(IbkrQuotes, DisconnectEndsTheStream) {
    QuoteRun run;
    ASSERT_TRUE(run.connection);
    auto stream = run.open({"ZVZZT"});
    ASSERT_TRUE(stream.has_value());
    run.connection->broker->disconnect();
    EXPECT_TRUE(wait_disconnected(stream->events));
    stream->thread.join();
}

}  // namespace
}  // namespace quennet::ibkr::testing
