// Following a connection through a loss, over event channels fed here: at once to the end without
// time to reconnect, lost and restored with a fresh snapshot, lost for good once the time is up,
// and a broker that says itself when its link is lost and back.
#include "broker/live_connection.hpp"

#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace quennet {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A connection whose event stream is a channel the test feeds; its snapshot names `account`.
struct FedConnection {
    Connection connection;
    std::shared_ptr<Sender<BrokerEvent>> events;

    explicit FedConnection(const std::string& account) {
        auto [sender, receiver] = make_channel<BrokerEvent>();
        events = std::make_shared<Sender<BrokerEvent>>(std::move(sender));
        connection.state.current_account = Account{.id = account};
        connection.start_event_stream =
            StartEventStream([r = std::make_shared<Receiver<BrokerEvent>>(std::move(receiver))]() mutable {
                return Result<EventStream>(EventStream{.events = std::move(*r)});
            });
    }
};

LiveOptions options(std::chrono::milliseconds reconnect_for) {
    return LiveOptions{.reconnect_for = reconnect_for, .retry_pause = 20ms};
}

TEST(LiveConnection, WithoutTimeToReconnectTheEndOfTheStreamEndsItAtOnce) {
    FedConnection fed("A");
    int attempts = 0;
    fed.connection.reconnect = [&]() -> Result<Connection> {
        ++attempts;
        return fail(CoreError::websocket("unreachable"));
    };
    LiveConnection live(fed.connection, options(0ms));
    ASSERT_TRUE(live.start());
    fed.events.reset();
    LiveNext next = live.next(Clock::now() + 1s);
    EXPECT_EQ(next.end, LiveEnd::Failed);
    EXPECT_EQ(next.reason, "the event stream ended");
    EXPECT_FALSE(next.last_error);
    EXPECT_EQ(attempts, 0);
}

TEST(LiveConnection, ALostStreamIsToldThenTriedAgainUntilANewConnectionBringsAFreshSnapshot) {
    FedConnection fed("A");
    std::shared_ptr<Sender<BrokerEvent>> second_events;
    int attempts = 0;
    fed.connection.reconnect = [&]() -> Result<Connection> {
        if (++attempts < 3) return fail(CoreError::websocket("refused"));
        FedConnection second("B");
        second_events = second.events;
        return std::move(second.connection);
    };
    LiveConnection live(fed.connection, options(5s));
    ASSERT_TRUE(live.start());
    ASSERT_TRUE(fed.events->send(event::Idle{}));
    EXPECT_EQ(live.next(Clock::now() + 1s).end, LiveEnd::Event);
    fed.events.reset();

    LiveNext lost = live.next(Clock::now() + 1s);
    EXPECT_EQ(lost.end, LiveEnd::Lost);
    EXPECT_EQ(lost.reason, "the event stream ended");
    EXPECT_EQ(attempts, 0);  // told before anything is tried

    LiveNext back = live.next(Clock::now() + 1s);
    EXPECT_EQ(back.end, LiveEnd::Restored);
    EXPECT_TRUE(back.fresh);
    EXPECT_EQ(attempts, 3);
    ASSERT_TRUE(live.connection().state.current_account);
    EXPECT_EQ(live.connection().state.current_account->id, "B");
    // The new connection's stream is the one followed, and it can be lost again the same way.
    ASSERT_TRUE(second_events->send(event::Idle{}));
    EXPECT_EQ(live.next(Clock::now() + 1s).end, LiveEnd::Event);
    EXPECT_TRUE(live.connection().reconnect);
}

TEST(LiveConnection, OnceTheTimeIsUpTheLossIsFinalWithTheLastAttemptsError) {
    FedConnection fed("A");
    fed.connection.reconnect = []() -> Result<Connection> { return fail(CoreError::websocket("refused")); };
    LiveConnection live(fed.connection, options(200ms));
    ASSERT_TRUE(live.start());
    ASSERT_TRUE(fed.events->send(event::ConnectionLost{.reason = "the gateway sent nothing for 3 s"}));
    const auto lost_at = Clock::now();
    EXPECT_EQ(live.next(Clock::now() + 1s).end, LiveEnd::Lost);
    LiveNext failed = live.next(Clock::now() + 1s);
    EXPECT_EQ(failed.end, LiveEnd::Failed);
    EXPECT_GE(Clock::now() - lost_at, 200ms);
    EXPECT_EQ(failed.reason, "the gateway sent nothing for 3 s");
    ASSERT_TRUE(failed.last_error);
    EXPECT_EQ(*failed.last_error, CoreError::websocket("refused").display());
}

TEST(LiveConnection, ABrokerThatTellsOfItsOwnLinkIsWaitedForAndReopenedOnlyWhenItLostSubscriptions) {
    struct Case {
        bool reopen;
        int attempts;
    };
    for (const Case c : {Case{false, 0}, Case{true, 1}}) {
        SCOPED_TRACE(c.reopen);
        FedConnection fed("A");
        int attempts = 0;
        fed.connection.reconnect = [&]() -> Result<Connection> {
            ++attempts;
            return std::move(FedConnection("B").connection);
        };
        LiveConnection live(fed.connection, options(5s));
        ASSERT_TRUE(live.start());
        ASSERT_TRUE(fed.events->send(event::ConnectionLost{.reason = "link down", .reconnect = false}));
        // Events still come while the broker's link is down; the restoration is held for next().
        ASSERT_TRUE(fed.events->send(event::Idle{}));
        ASSERT_TRUE(fed.events->send(event::ConnectionRestored{.reopen = c.reopen}));
        EXPECT_EQ(live.next(Clock::now() + 1s).end, LiveEnd::Lost);
        EXPECT_EQ(live.next(Clock::now() + 1s).end, LiveEnd::Event);
        EXPECT_FALSE(live.try_next());
        LiveNext back = live.next(Clock::now() + 1s);
        EXPECT_EQ(back.end, LiveEnd::Restored);
        EXPECT_EQ(back.fresh, c.reopen);
        EXPECT_EQ(attempts, c.attempts);
    }
}

}  // namespace
}  // namespace quennet
