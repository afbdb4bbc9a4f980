// The watch view's rules over sequences of events, and the watch loop over a channel fed here.
#include "watch.hpp"

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "reports.hpp"

namespace quennet::cli {
namespace {

using namespace std::chrono_literals;

Order order(std::string id, std::string status, double quantity = 1) {
    Order o;
    o.order_id = std::move(id);
    o.instrument = "AAPL";
    o.status = std::move(status);
    o.quantity = quantity;
    return o;
}

Position position(std::string symbol, double quantity) {
    Position p;
    p.symbol = std::move(symbol);
    p.quantity = quantity;
    return p;
}

AccountState snapshot() {
    AccountState s;
    s.current_account = Account{.id = "A1"};
    s.accounts = {*s.current_account};
    s.positions = {position("AAPL", 10)};
    s.orders = {order("1", "WORKING"), order("2", "PENDING")};
    return s;
}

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

event::Orders orders_event(std::vector<Order> orders, std::string account = "A1") {
    return event::Orders{.account_id = std::move(account), .orders = std::move(orders)};
}

event::Positions positions_event(std::vector<Position> positions, std::string account = "A1") {
    return event::Positions{.account_id = std::move(account), .positions = std::move(positions)};
}

TEST(WatchView, OrderEventsFollowTheBrokersRule) {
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
        WatchView view(snapshot(), WatchView::Rules{.merge_orders = c.merge});
        for (const BrokerEvent& e : c.events) view.apply(e);
        EXPECT_EQ(order_keys(view.state()), c.orders);
        EXPECT_TRUE(view.failures().empty());
    }
}

TEST(WatchView, AFailedPositionsReadKeepsTheLastPositionsAndIsShownUntilReadAgain) {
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
        WatchView view(snapshot(), WatchView::Rules{.merge_orders = true});
        for (const BrokerEvent& e : c.events) view.apply(e);
        EXPECT_EQ(position_keys(view.state()), c.positions);
        EXPECT_EQ(view.failures(), c.failures);
    }
}

TEST(WatchView, ASnapshotReadThatFailedIsShownUntilReadAgain) {
    WatchView view(snapshot(), {}, {{"positions", "timed out"}});
    EXPECT_EQ(view.failures(), (std::vector<ReadFailure>{{"positions", "timed out"}}));
    view.apply(positions_event({position("IBM", 1)}));
    EXPECT_TRUE(view.failures().empty());
    EXPECT_EQ(position_keys(view.state()), std::vector<std::string>{"IBM:1"});
}

TEST(WatchView, TextReportNamesTheFailedReadUnderTheReport) {
    std::ostringstream out;
    const std::vector<ReadFailure> failures = {{"positions", "Error 321: no answer"}};
    AccountState state = snapshot();
    report_renderer(Report::Positions, false)(out, state, failures);
    EXPECT_EQ(out.str(),
              "Symbol          Qty         Cost   Cost Basis\n"
              "----------------------------------------------\n"
              "AAPL           10.0         0.00         0.00\n"
              "\n"
              "! The positions read failed: Error 321: no answer\n"
              "  Showing the positions read before it.\n");
}

// A connection whose event stream is a channel the test feeds.
struct FedConnection {
    Connection connection;
    std::optional<Sender<BrokerEvent>> events;

    FedConnection() {
        auto [sender, receiver] = make_channel<BrokerEvent>();
        events.emplace(std::move(sender));
        connection.state = snapshot();
        connection.start_event_stream =
            StartEventStream([r = std::make_shared<Receiver<BrokerEvent>>(std::move(receiver))]() mutable {
                return Result<EventStream>(EventStream{.events = std::move(*r)});
            });
    }
};

// One line per document: the number of positions and orders.
void count_renderer(std::ostream& out, const AccountState& s, std::span<const ReadFailure> failures) {
    out << "{\"positions\":" << s.positions.size() << ",\"orders\":" << s.orders.size()
        << ",\"failures\":" << failures.size() << "}";
}

TEST(WatchLoop, JsonLinesGetOneDocumentPerChangeAndTheEndOfTheStreamIsAFailure) {
    FedConnection fed;
    std::ostringstream out, err;
    WatchOptions options{.output = WatchOutput::JsonLines, .refresh = 20ms, .rules = {.merge_orders = true}};
    std::thread feeder([&] {
        Sender<BrokerEvent> events = std::move(*fed.events);
        fed.events.reset();
        events.send(orders_event({order("3", "PENDING")}));
        std::this_thread::sleep_for(60ms);
        events.send(event::Idle{});
        events.send(orders_event({order("3", "PENDING")}));  // no change: nothing drawn
        std::this_thread::sleep_for(60ms);
        events.send(event::ReadFailed{.read = "positions", .reason = "x"});
        events.send(positions_event({}));
        std::this_thread::sleep_for(60ms);
    });
    const int status = run_watch(fed.connection, count_renderer, options, out, err);
    feeder.join();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out.str(),
              "{\"positions\":1,\"orders\":2,\"failures\":0}\n"
              "{\"positions\":1,\"orders\":3,\"failures\":0}\n"
              "{\"positions\":1,\"orders\":3,\"failures\":1}\n");
    EXPECT_EQ(err.str(), "Connection lost: the event stream ended.\n");
}

TEST(WatchLoop, ChangesWithinOneRefreshPeriodAreDrawnOnce) {
    FedConnection fed;
    std::ostringstream out, err;
    WatchOptions options{.output = WatchOutput::JsonLines, .refresh = 300ms, .rules = {.merge_orders = true}};
    std::thread feeder([&] {
        Sender<BrokerEvent> events = std::move(*fed.events);
        fed.events.reset();
        for (int i = 3; i < 13; ++i) {
            events.send(orders_event({order(std::to_string(i), "PENDING")}));
            std::this_thread::sleep_for(5ms);
        }
    });
    const int status = run_watch(fed.connection, count_renderer, options, out, err);
    feeder.join();
    EXPECT_EQ(status, 1);
    // The snapshot, then the first change at once (the period since the snapshot has passed or
    // not), then the rest together: at most three documents, the last one with every order.
    const std::string text = out.str();
    const auto lines = std::count(text.begin(), text.end(), '\n');
    EXPECT_GE(lines, 2);
    EXPECT_LE(lines, 3);
    EXPECT_TRUE(text.ends_with("{\"positions\":1,\"orders\":12,\"failures\":0}\n")) << text;
}

}  // namespace
}  // namespace quennet::cli
