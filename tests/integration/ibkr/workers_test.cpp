// The event stream of the connector: the three workers, their events and every way they end.

#include <gtest/gtest.h>

#include "ibkr/ibkr_broker.hpp"
#include "ibkr_fixture.hpp"

namespace quennet::ibkr::testing {
namespace {

const std::string kPollingExit = "[ibkr] position polling thread exited";
const std::string kOrderExit = "[ibkr] order stream thread exited";
const std::string kPnlExit = "[ibkr] P&L stream thread exited";

// Demo accounts and positions, fast P&L updates, no open orders at connect.
sim::TwsScenario worker_scenario() {
    sim::TwsScenario s = demo_scenario();
    s.orders.clear();
    s.pnl_interval_ms = 30;
    return s;
}

bool all_exited(const StderrCapture& err) {
    return err.wait_for(kPollingExit, 3000ms) && err.wait_for(kOrderExit, 3000ms) && err.wait_for(kPnlExit, 3000ms);
}

TEST(IbkrWorkers, EventsOfTheThreeWorkersThenDisconnect) {
    Gateway gw(worker_scenario());
    StderrCapture err;
    auto connection = connect(gw.config(), quick_options());
    ASSERT_TRUE(connection.has_value()) << connection.error().display();
    auto stream = connection->start_event_stream();
    ASSERT_TRUE(stream.has_value());
    auto& events = stream->events;

    // P&L: every update re-reads the summary and merges its own figures.
    auto first = next_event<event::AccountMetrics>(events);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->account_id, "DU111111");
    EXPECT_EQ(first->metrics.net_liquidation, 100500.0);
    EXPECT_EQ(first->metrics.equity, 99000.0);
    EXPECT_EQ(first->metrics.day_net_pl, 12.5);
    EXPECT_EQ(first->metrics.open_pl, 100.25);  // the update's, not the summary's 321
    EXPECT_EQ(first->metrics.day_closed_pl, 0.0);  // realized unset in this update
    EXPECT_EQ(first->metrics.settled_funds, std::nullopt);
    EXPECT_EQ(first->metrics.day_open_pl, std::nullopt);
    auto second = next_event<event::AccountMetrics>(events);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->metrics.day_net_pl, 13.75);
    EXPECT_EQ(second->metrics.open_pl, 101.5);
    EXPECT_EQ(second->metrics.day_closed_pl, 2.0);

    // Position polling: the positions of the selected account after ten steps.
    auto positions = next_event<event::Positions>(events);
    ASSERT_TRUE(positions.has_value());
    EXPECT_EQ(positions->account_id, "DU111111");
    ASSERT_EQ(positions->positions.size(), 2u);
    EXPECT_EQ(positions->positions[0].symbol, "AAPL");

    // Order stream: a status for an unknown order sends nothing; its open order then converts
    // with that status; later statuses follow, also after the final one.
    sim::TwsOrder order = sim_order(77, "DU111111", "ZZZ", "Submitted");
    order.filled = "4";
    order.remaining = "6";
    order.avg_fill_price = 5.25;
    gw.push_order_status(order);
    gw.push_open_order(order);
    auto opened = next_event<event::Orders>(events);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->account_id, "DU111111");
    ASSERT_EQ(opened->orders.size(), 1u);
    EXPECT_EQ(opened->orders[0].order_id, "77");
    EXPECT_EQ(opened->orders[0].instrument, "ZZZ");
    EXPECT_EQ(opened->orders[0].status, "WORKING");
    EXPECT_EQ(opened->orders[0].filled_quantity, 4.0);
    EXPECT_EQ(opened->orders[0].average_price, 5.25);
    order.status = "Filled";
    order.filled = "10";
    order.remaining = "0";
    gw.push_order_status(order);
    order.status = "Cancelled";
    gw.push_order_status(order);
    auto filled = next_event<event::Orders>(events);
    auto late = next_event<event::Orders>(events);
    ASSERT_TRUE(filled && late);
    EXPECT_EQ(filled->orders.at(0).status, "FILLED");
    EXPECT_EQ(filled->orders.at(0).remaining_quantity, 0.0);
    EXPECT_EQ(late->orders.at(0).status, "CANCELLED");

    connection->broker->disconnect();
    EXPECT_TRUE(all_exited(err));
    EXPECT_TRUE(wait_disconnected(events));
    // The workers wake at the stop flag, so their lines may come before the disconnect's last one.
    EXPECT_TRUE(err.wait_for("[ibkr] disconnect: client dropped, subscriptions will unblock", 3000ms));
    EXPECT_EQ(err.count("[ibkr] disconnect: setting shutdown flag"), 1);
    EXPECT_EQ(err.count("[ibkr] disconnect: client dropped, subscriptions will unblock"), 1);
    EXPECT_TRUE(gw.gateway.wait_for_live_connections(0, 2000ms));
}

TEST(IbkrWorkers, EndingTheStreamWakesAndWaitsForItsThreeWorkers) {
    Gateway gw(worker_scenario());
    StderrCapture err;
    IbkrOptions options = quick_options();
    options.poll_step = 10s;  // ending must not wait out a poll step
    auto connection = connect(gw.config(), options);
    ASSERT_TRUE(connection.has_value()) << connection.error().display();
    auto stream = connection->start_event_stream();
    ASSERT_TRUE(stream.has_value());
    ASSERT_TRUE(next_event<event::AccountMetrics>(stream->events).has_value());
    const auto started = std::chrono::steady_clock::now();
    end_event_stream(*stream);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_TRUE(ended_now(stream->events));
    EXPECT_TRUE(all_exited(err));
    connection->broker->disconnect();
}

TEST(IbkrWorkers, PnlFiguresTheGatewayDoesNotSend) {
    sim::TwsScenario scenario = worker_scenario();
    scenario.pnl = {{"DU111111", -1.0, std::nullopt, std::nullopt}};
    Gateway gw(scenario);
    auto connection = connect(gw.config(), quick_options());
    ASSERT_TRUE(connection.has_value()) << connection.error().display();
    auto stream = connection->start_event_stream();
    ASSERT_TRUE(stream.has_value());
    auto metrics = next_event<event::AccountMetrics>(stream->events);
    ASSERT_TRUE(metrics.has_value());
    EXPECT_EQ(metrics->metrics.day_net_pl, -1.0);
    EXPECT_EQ(metrics->metrics.open_pl, std::nullopt);
    EXPECT_EQ(metrics->metrics.day_closed_pl, 0.0);
    connection->broker->disconnect();
}

TEST(IbkrWorkers, DisconnectBeforeTheStreamStarts) {
    Gateway gw(worker_scenario());
    StderrCapture err;
    auto connection = connect(gw.config(), quick_options());
    ASSERT_TRUE(connection.has_value()) << connection.error().display();
    auto& broker = *connection->broker;
    broker.disconnect();
    EXPECT_TRUE(gw.gateway.wait_for_live_connections(0, 2000ms));
    broker.disconnect();
    auto lines = err.lines(6);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
              (std::vector<std::string>{
                  "[ibkr] disconnect: setting shutdown flag",
                  "[ibkr] disconnect: client dropped, subscriptions will unblock",
                  "[ibkr] disconnect: setting shutdown flag",
                  "[ibkr] disconnect: client already gone",
              }));

    // Workers started now end at once, each at its first check.
    auto stream = connection->start_event_stream();
    ASSERT_TRUE(stream.has_value());
    EXPECT_TRUE(all_exited(err));
    EXPECT_TRUE(wait_disconnected(stream->events));
    stream->thread.join();

    // What needs the client fails; the rest still answers.
    const std::string gone = "config error: IBKR client disconnected";
    EXPECT_EQ(broker.fetch_orders().error().display(), gone);
    EXPECT_EQ(broker.fetch_positions().error().display(), gone);
    EXPECT_EQ(broker.place_order("AAPL", "BUY", "MARKET", 1, std::nullopt, "DAY", std::nullopt, std::nullopt)
                  .error()
                  .display(),
              gone);
    EXPECT_EQ(broker.cancel_order("", "11").error().display(), gone);
    EXPECT_EQ(broker.search_symbols("AAPL").error().display(), gone);
    EXPECT_EQ(broker.get_instrument("AAPL").error().display(), gone);
    EXPECT_EQ(broker.name(), "ibkr");
    EXPECT_TRUE(broker.switch_account("DU222222").has_value());
    EXPECT_TRUE(broker.subscribe_market_data(std::vector<std::string>{"AAPL"}).has_value());
    EXPECT_TRUE(broker.request_order_history(0, 1).has_value());
    // A second start is refused by the one-shot starter.
    EXPECT_FALSE(connection->start_event_stream().has_value());
}

TEST(IbkrWorkers, SwitchAccountWhileWorkersRun) {
    Gateway gw(worker_scenario());
    auto connection = connect(gw.config(), quick_options());
    ASSERT_TRUE(connection.has_value()) << connection.error().display();
    auto stream = connection->start_event_stream();
    ASSERT_TRUE(stream.has_value());
    auto& events = stream->events;
    ASSERT_TRUE(next_event<event::AccountMetrics>(events).has_value());  // the P&L worker has its account

    ASSERT_TRUE(connection->broker->switch_account("DU222222").has_value());
    // Let a poll that may have started before the switch go by.
    auto positions = next_event<event::Positions>(events);
    while (positions && positions->account_id != "DU222222") positions = next_event<event::Positions>(events);
    ASSERT_TRUE(positions.has_value());
    ASSERT_EQ(positions->positions.size(), 1u);
    EXPECT_EQ(positions->positions[0].symbol, "SPY");

    gw.push_open_order(sim_order(78, "DU111111", "ZZZ", "Submitted"));
    auto orders = next_event<event::Orders>(events);
    ASSERT_TRUE(orders.has_value());
    EXPECT_EQ(orders->account_id, "DU222222");

    // The P&L worker keeps the account it copied at its start.
    auto metrics = next_event<event::AccountMetrics>(events);
    ASSERT_TRUE(metrics.has_value());
    EXPECT_EQ(metrics->account_id, "DU111111");
    connection->broker->disconnect();
}

TEST(IbkrWorkers, DroppingTheReceiverEndsEachWorkerAtItsNextSend) {
    Gateway gw(worker_scenario());
    StderrCapture err;
    auto connection = connect(gw.config(), quick_options());
    ASSERT_TRUE(connection.has_value()) << connection.error().display();
    {
        auto stream = connection->start_event_stream();
        ASSERT_TRUE(stream.has_value());
    }
    // The P&L worker at its next update, the polling worker at its next poll.
    EXPECT_TRUE(err.wait_for(kPnlExit, 3000ms));
    EXPECT_TRUE(err.wait_for(kPollingExit, 3000ms));
    // The order stream worker has nothing to send until an order arrives.
    EXPECT_EQ(err.count(kOrderExit), 0);
    gw.push_open_order(sim_order(79, "DU111111", "ZZZ", "Submitted"));
    EXPECT_TRUE(err.wait_for(kOrderExit, 3000ms));
    // No disconnect was made: the connection stays open for the broker's other operations.
    EXPECT_EQ(err.count("[ibkr] disconnect: setting shutdown flag"), 0);
    auto orders = connection->broker->fetch_orders();
    ASSERT_TRUE(orders.has_value());
}

TEST(IbkrWorkers, ClientGoneWithoutTheStopFlag) {
    Gateway gw(worker_scenario());
    StderrCapture err;
    auto connection = connect(gw.config(), quick_options());
    ASSERT_TRUE(connection.has_value()) << connection.error().display();
    auto stream = connection->start_event_stream();
    ASSERT_TRUE(stream.has_value());
    ASSERT_TRUE(next_event<event::AccountMetrics>(stream->events).has_value());
    // The handle goes away while the stop flag stays clear: the polling worker ends at its
    // next poll, the P&L worker when its subscription ends with the connection.
    auto* broker = dynamic_cast<IbkrBroker*>(connection->broker.get());
    ASSERT_NE(broker, nullptr);
    ASSERT_TRUE(broker->shared()->take_client().has_value());
    EXPECT_TRUE(err.wait_for(kPollingExit, 3000ms));
    EXPECT_TRUE(err.wait_for(kPnlExit, 3000ms));
    EXPECT_TRUE(gw.gateway.wait_for_live_connections(0, 2000ms));
    // The order stream worker only looks at the stop flag.
    EXPECT_EQ(err.count(kOrderExit), 0);
    broker->disconnect();
    EXPECT_TRUE(err.wait_for("[ibkr] disconnect: client already gone", 1000ms));
    EXPECT_TRUE(err.wait_for(kOrderExit, 3000ms));
    EXPECT_TRUE(wait_disconnected(stream->events));
}

TEST(IbkrWorkers, FailedPositionPollNamesTheReadBeforeItsEmptyList) {
    Gateway gw(worker_scenario());
    auto connection = connect(gw.config(), quick_options());
    ASSERT_TRUE(connection.has_value()) << connection.error().display();
    // From now on, the next positions request is answered with a reset.
    gw.gateway.set_faults([](sim::TwsFaults& f) {
        sim::TwsStepFault reset;
        reset.message_id = 61;
        reset.action = sim::TwsStepAction::Reset;
        reset.times = 1;
        f.steps = {reset};
    });
    auto stream = connection->start_event_stream();
    ASSERT_TRUE(stream.has_value());
    // The failed poll: ReadFailed, then the empty list it sends as before.
    std::vector<BrokerEvent> polled;
    const auto deadline = std::chrono::steady_clock::now() + 3000ms;
    while (polled.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        auto event = stream->events.recv_timeout(100ms);
        if (event && (std::holds_alternative<event::ReadFailed>(*event) || std::holds_alternative<event::Positions>(*event))) {
            polled.push_back(std::move(*event));
        }
    }
    ASSERT_EQ(polled.size(), 2u);
    ASSERT_TRUE(std::holds_alternative<event::ReadFailed>(polled[0]));
    EXPECT_EQ(std::get<event::ReadFailed>(polled[0]).read, "positions");
    EXPECT_FALSE(std::get<event::ReadFailed>(polled[0]).reason.empty());
    ASSERT_TRUE(std::holds_alternative<event::Positions>(polled[1]));
    EXPECT_EQ(std::get<event::Positions>(polled[1]), (event::Positions{.account_id = "DU111111", .positions = {}}));
    // The next poll (after the reconnect) reads the positions again, with no failure before it.
    auto next = stream->events.recv_timeout(3000ms);
    while (next && !std::holds_alternative<event::Positions>(*next)) {
        EXPECT_FALSE(std::holds_alternative<event::ReadFailed>(*next));
        next = stream->events.recv_timeout(3000ms);
    }
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(std::get<event::Positions>(*next).positions.size(), 2u);
    connection->broker->disconnect();
}

}  // namespace
}  // namespace quennet::ibkr::testing
