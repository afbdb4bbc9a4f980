// The account view's rules over sequences of events.
#include "view/account_view.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/account_samples.hpp"

namespace quennet {
namespace {

using testing::order;
using testing::orders_event;
using testing::position;
using testing::positions_event;
using testing::snapshot;

// "id:status:quantity" of each order, in list order.
std::vector<std::string> order_keys(const AccountState& s) {
    std::vector<std::string> keys;
    for (const Order& o : s.orders)
        keys.push_back(o.order_id.value_or("?") + ":" + o.status.value_or("?") + ":" +
                       std::to_string(static_cast<int>(o.quantity.value_or(0))));
    return keys;
}

std::vector<std::string> position_keys(const AccountState& s) {
    std::vector<std::string> keys;
    for (const Position& p : s.positions)
        keys.push_back(p.symbol.value_or("?") + ":" + std::to_string(static_cast<int>(p.quantity.value_or(0))));
    return keys;
}

TEST(AccountView, OrderEventsFollowTheBrokersRule) {
    struct Case {
        const char* name;
        bool merge;
        std::vector<BrokerEvent> events;
        std::vector<std::string> orders;
    };
    const std::vector<Case> cases = {
        {"one order replaces its namesake", true, {orders_event({order("2", "WORKING", 5)})},
         {"1:WORKING:1", "2:WORKING:5"}},
        {"a new order is added at the end", true, {orders_event({order("3", "PENDING")})},
         {"1:WORKING:1", "2:PENDING:1", "3:PENDING:1"}},
        {"a filled order leaves the list", true, {orders_event({order("1", "FILLED")})}, {"2:PENDING:1"}},
        {"cancelled and rejected orders leave it too", true,
         {orders_event({order("1", "CANCELLED")}), orders_event({order("2", "REJECTED")})}, {}},
        {"a final status of an unknown order adds nothing", true, {orders_event({order("9", "FILLED")})},
         {"1:WORKING:1", "2:PENDING:1"}},
        {"events one after another", true,
         {orders_event({order("3", "PENDING")}), orders_event({order("3", "WORKING", 2)}),
          orders_event({order("1", "FILLED")})},
         {"2:PENDING:1", "3:WORKING:2"}},
        {"another account's order changes nothing", true, {orders_event({order("4", "PENDING")}, "A2")},
         {"1:WORKING:1", "2:PENDING:1"}},
        {"a whole list replaces the list without merging", false, {orders_event({order("3", "PENDING")})},
         {"3:PENDING:1"}},
        {"an empty whole list empties it", false, {orders_event({})}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AccountView view(snapshot(), c.merge ? OrderEvents::Changes : OrderEvents::WholeList);
        for (const BrokerEvent& e : c.events) view.apply(e);
        EXPECT_EQ(order_keys(view.state()), c.orders);
        EXPECT_TRUE(view.failures().empty());
    }
}

// A read of every open order replaces the list, except where an event folded in after the read
// was asked for says newer things about an order. The snapshot holds 1 WORKING and 2 PENDING.
TEST(AccountView, AReReadReplacesTheOrdersUnlessAnEventSinceSaysMore) {
    using Clock = std::chrono::steady_clock;
    struct Case {
        const char* name;
        std::vector<BrokerEvent> before;  // folded in before the read is asked for
        std::vector<Order> read;
        std::vector<BrokerEvent> since;   // folded in after it was asked for, before it is applied
        std::vector<std::string> orders;
    };
    const std::vector<Case> cases = {
        {"an order cancelled elsewhere leaves, one placed elsewhere comes", {},
         {order("1", "WORKING"), order("5", "WORKING", 3)}, {}, {"1:WORKING:1", "5:WORKING:3"}},
        {"the read's copy wins over an older event", {orders_event({order("1", "WORKING", 9)})},
         {order("1", "WORKING", 4), order("2", "PENDING")}, {}, {"1:WORKING:4", "2:PENDING:1"}},
        {"a newer event's change stands", {}, {order("1", "WORKING"), order("2", "PENDING")},
         {orders_event({order("2", "WORKING", 7)})}, {"1:WORKING:1", "2:WORKING:7"}},
        {"a newer event's fill stands", {}, {order("1", "WORKING"), order("2", "PENDING")},
         {orders_event({order("1", "FILLED")})}, {"2:PENDING:1"}},
        {"a newer event's order stands though the read missed it", {}, {order("1", "WORKING")},
         {orders_event({order("6", "PENDING")})}, {"1:WORKING:1", "6:PENDING:1"}},
        {"final statuses in the read are left out", {}, {order("1", "FILLED"), order("2", "CANCELLED")}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AccountView view(snapshot(), OrderEvents::Changes);
        for (const BrokerEvent& e : c.before) view.apply(e);
        const auto asked_at = Clock::now();
        for (const BrokerEvent& e : c.since) view.apply(e);
        view.apply_reread(c.read, asked_at);
        EXPECT_EQ(order_keys(view.state()), c.orders);
        // A later read is newer than every event so far.
        view.apply_reread(c.read, Clock::now());
        std::vector<std::string> plain;
        for (const Order& o : c.read)
            if (o.status != "FILLED" && o.status != "CANCELLED")
                plain.push_back(o.order_id.value_or("?") + ":" + o.status.value_or("?") + ":" +
                                std::to_string(static_cast<int>(o.quantity.value_or(0))));
        EXPECT_EQ(order_keys(view.state()), plain);
    }
}

TEST(AccountView, AFailedPositionsReadKeepsTheLastPositionsAndIsShownUntilReadAgain) {
    const event::ReadFailed failed{.read = "positions", .reason = "Error 321: no answer"};
    struct Case {
        const char* name;
        std::vector<BrokerEvent> events;
        std::vector<std::string> positions;
        std::vector<ReadFailure> failures;
    };
    const std::vector<Case> cases = {
        {"the empty list after the failure is skipped", {failed, positions_event({})}, {"AAPL:10"},
         {{"positions", "Error 321: no answer"}}},
        {"the next good read replaces them and clears the failure",
         {failed, positions_event({}), positions_event({position("MSFT", 3)})}, {"MSFT:3"}, {}},
        {"a good read that finds nothing shows a flat account",
         {failed, positions_event({}), positions_event({})}, {}, {}},
        {"two failures in a row keep the first positions and the latest reason",
         {failed, positions_event({}), event::ReadFailed{.read = "positions", .reason = "reset"}, positions_event({})},
         {"AAPL:10"}, {{"positions", "reset"}}},
        {"orders between the failure and its list change nothing of it",
         {failed, orders_event({order("3", "PENDING")}), positions_event({})}, {"AAPL:10"},
         {{"positions", "Error 321: no answer"}}},
        {"a list without a failure before it is applied", {positions_event({})}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AccountView view(snapshot(), OrderEvents::Changes);
        for (const BrokerEvent& e : c.events) view.apply(e);
        EXPECT_EQ(position_keys(view.state()), c.positions);
        EXPECT_EQ(view.failures(), c.failures);
    }
}

TEST(AccountView, ASnapshotReadThatFailedIsShownUntilReadAgain) {
    AccountView view(snapshot(), OrderEvents::WholeList, {{"positions", "timed out"}});
    EXPECT_EQ(view.failures(), (std::vector<ReadFailure>{{"positions", "timed out"}}));
    view.apply(positions_event({position("IBM", 1)}));
    EXPECT_TRUE(view.failures().empty());
    EXPECT_EQ(position_keys(view.state()), std::vector<std::string>{"IBM:1"});
}

}  // namespace
}  // namespace quennet
