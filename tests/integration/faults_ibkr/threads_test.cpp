// No thread of the connector outlives a failed connect or a disconnect: the threads of this
// process (/proc/self/task) are again only those that ran before, with the gateway simulator's own
// threads counted in that.

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <variant>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "config/config.hpp"
#include "ibkr/connect.hpp"
#include "support/threads.hpp"
#include "support/wait.hpp"
#include "tws_gateway.hpp"

namespace quennet::faults {
namespace {

using namespace std::chrono_literals;
using sim::TwsStepAction;
using sim::TwsStepFault;
using testing::no_thread_beyond;
using testing::threads_of_this_process;

ibkr::IbkrOptions short_waits() {
    ibkr::IbkrOptions o;
    o.client.connect_timeout = 1000ms;
    o.client.handshake_timeout = 300ms;
    o.client.request_timeout = 300ms;
    o.client.reconnect_attempts = 3;
    o.client.reconnect_backoff = 20ms;
    o.poll_step = 20ms;
    o.poll_steps = 5;
    o.order_stream_idle_sleep = 10ms;
    return o;
}

sim::TwsScenario scenario_with(std::vector<TwsStepFault> steps) {
    auto s = sim::TwsScenario::from_file(QUENNET_SOURCE_DIR "/sim/scenarios/tws/ibkr_cli.json");
    EXPECT_TRUE(s.has_value()) << s.error();
    sim::TwsScenario scenario = s ? *s : sim::TwsScenario{};
    scenario.pnl = {{.account = "DU445566", .daily = 1.0, .unrealized = 2.0, .realized = 3.0}};
    scenario.pnl_interval_ms = 50;
    scenario.faults.steps = std::move(steps);
    return scenario;
}

TwsStepFault step(int message_id, TwsStepAction action, int times = 0) {
    TwsStepFault f;
    f.message_id = message_id;
    f.action = action;
    f.times = times;
    if (action == TwsStepAction::Garbage) f.text = "HTTP/1.1 400 Bad Request\r\n\r\n";
    return f;
}

// A gateway on a free port and a configuration naming it.
struct Gateway {
    explicit Gateway(sim::TwsScenario scenario) : gateway(std::move(scenario)) {
        config.broker.broker_type = BrokerType::ibkr;
        config.broker.gateway_address = fmt::format("127.0.0.1:{}", gateway.start(0).value_or(0));
    }
    sim::TwsGateway gateway;
    Config config;
};

TEST(IbkrThreads, NoneLeftAfterAFailedConnect) {
    struct Case {
        const char* name;
        std::vector<TwsStepFault> steps;
        std::vector<std::string> accounts;
    };
    const std::vector<Case> cases = {
        {"handshake reset", {step(0, TwsStepAction::Reset)}, {}},
        {"handshake unanswered", {step(0, TwsStepAction::Silent)}, {}},
        {"startApi garbage", {step(71, TwsStepAction::Garbage)}, {}},
        {"managed accounts reset every time", {step(17, TwsStepAction::Reset)}, {}},
        {"managed accounts unanswered", {step(17, TwsStepAction::Silent)}, {}},
        {"positions garbage", {step(61, TwsStepAction::Garbage)}, {}},
        {"live account", {}, {"U1234567"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto scenario = scenario_with(c.steps);
        if (!c.accounts.empty()) scenario.accounts = c.accounts;
        Gateway gw(std::move(scenario));
        const auto before = threads_of_this_process();
        {
            auto connection = ibkr::connect(gw.config, short_waits());
            ASSERT_FALSE(connection.has_value());
        }
        EXPECT_TRUE(gw.gateway.wait_for_live_connections(0, 3000ms));
        EXPECT_TRUE(no_thread_beyond(before));
    }

    // Nobody listening.
    Config config;
    config.broker.broker_type = BrokerType::ibkr;
    {
        sim::TwsGateway closed{sim::TwsScenario{}};
        config.broker.gateway_address = fmt::format("127.0.0.1:{}", closed.start(0).value_or(0));
    }
    const auto before = threads_of_this_process();
    EXPECT_FALSE(ibkr::connect(config, short_waits()).has_value());
    EXPECT_TRUE(no_thread_beyond(before));
}

// Connects, runs `while_connected` on the connection, and checks that the connector's threads
// are all gone once it has been disconnected or released.
void expect_no_thread_after(const char* name, sim::TwsScenario scenario,
                            const std::function<void(Connection&, sim::TwsGateway&)>& while_connected) {
    SCOPED_TRACE(name);
    Gateway gw(std::move(scenario));
    const auto before = threads_of_this_process();
    {
        auto connection = ibkr::connect(gw.config, short_waits());
        ASSERT_TRUE(connection.has_value()) << connection.error().display();
        while_connected(*connection, gw.gateway);
    }
    EXPECT_TRUE(gw.gateway.wait_for_live_connections(0, 3000ms));
    EXPECT_TRUE(no_thread_beyond(before));
}

// Waits for an event of this kind; false when none came in time.
template <class E>
bool got_event(Receiver<BrokerEvent>& events) {
    const auto deadline = std::chrono::steady_clock::now() + 3000ms;
    while (std::chrono::steady_clock::now() < deadline) {
        auto event = events.recv_timeout(50ms);
        if (event && std::holds_alternative<E>(*event)) return true;
    }
    return false;
}

TEST(IbkrThreads, NoneLeftAfterDisconnectOrRelease) {
    expect_no_thread_after("released without starting the stream", scenario_with({}), [](Connection&, sim::TwsGateway&) {});

    expect_no_thread_after("disconnect while the workers run", scenario_with({}), [](Connection& c, sim::TwsGateway&) {
        const auto idle = threads_of_this_process();
        auto stream = c.start_event_stream();
        ASSERT_TRUE(stream.has_value());
        EXPECT_TRUE(got_event<event::AccountMetrics>(stream->events));
        EXPECT_TRUE(got_event<event::Positions>(stream->events));
        // The three workers run beside the client's reader.
        EXPECT_EQ(testing::added_threads(idle, threads_of_this_process()).size(), 3u);
        c.broker->disconnect();
    });

    expect_no_thread_after("receiver dropped while the workers run", scenario_with({}), [](Connection& c, sim::TwsGateway&) {
        auto stream = c.start_event_stream();
        ASSERT_TRUE(stream.has_value());
        EXPECT_TRUE(got_event<event::AccountMetrics>(stream->events));
        // Every worker ends at its next send; the order stream worker sends only on order
        // messages, so the stop flag ends it.
        { auto gone = std::move(stream->events); }
        c.broker->disconnect();
    });

    expect_no_thread_after("disconnect while quotes stream", scenario_with({}), [](Connection& c, sim::TwsGateway&) {
        const auto idle = threads_of_this_process();
        auto stream = open_quote_stream(c, {"AAPL", "TSLA", "ZVZZT"});
        ASSERT_TRUE(stream.has_value()) << stream.error().display();
        EXPECT_TRUE(got_event<event::PriceUpdate>(stream->events));
        // One worker per symbol beside the stream's own thread (the first quote may come before
        // the last worker has started).
        const auto added = [&] { return testing::added_threads(idle, threads_of_this_process()).size(); };
        EXPECT_TRUE(testing::wait_until([&] { return added() == 4u; })) << added() << " threads added";
        c.broker->disconnect();
    });

    expect_no_thread_after("quote receiver dropped", scenario_with({}), [](Connection& c, sim::TwsGateway&) {
        auto stream = open_quote_stream(c, {"AAPL", "ZVZZT"});
        ASSERT_TRUE(stream.has_value());
        EXPECT_TRUE(got_event<event::PriceUpdate>(stream->events));
        { auto gone = std::move(stream->events); }
        stream->thread.join();
    });

    expect_no_thread_after("disconnect while reconnecting", scenario_with({}), [](Connection& c, sim::TwsGateway& gw) {
        auto stream = c.start_event_stream();
        ASSERT_TRUE(stream.has_value());
        gw.set_faults([](sim::TwsFaults& f) { f.silent_after_accept = true; });
        gw.drop_connections(true);
        ASSERT_TRUE(gw.wait_for_live_connections(1, 3000ms));  // a reconnect waits for its handshake
        c.broker->disconnect();
    });

    expect_no_thread_after("disconnect after the gateway closed for good", scenario_with({}),
                           [](Connection& c, sim::TwsGateway& gw) {
                               auto stream = c.start_event_stream();
                               ASSERT_TRUE(stream.has_value());
                               gw.inject_raw("HTTP/1.1 400 Bad Request\r\n\r\n");
                               EXPECT_TRUE(got_event<event::Positions>(stream->events));
                               c.broker->disconnect();
                           });
}

}  // namespace
}  // namespace quennet::faults
