#pragma once

// The connector against the local TWS gateway simulator on a free loopback port, with short
// waits so that the tests run in well under a second each.

#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "broker/deadline.hpp"
#include "config/config.hpp"
#include "ibkr/connect.hpp"
#include "stderr_capture.hpp"
#include "tws/frame_reader.hpp"
#include "tws_gateway.hpp"
#include "tws_server_messages.hpp"

namespace quennet::ibkr::testing {

using namespace std::chrono_literals;
using quennet::testing::StderrCapture;

inline sim::TwsScenario demo_scenario() {
    auto s = sim::TwsScenario::from_file(QUENNET_SOURCE_DIR "/sim/scenarios/tws/demo.json");
    EXPECT_TRUE(s.has_value()) << s.error();
    return s ? *s : sim::TwsScenario{};
}

inline IbkrOptions quick_options() {
    IbkrOptions o;
    o.client.connect_timeout = 2000ms;
    o.client.handshake_timeout = 2000ms;
    o.client.request_timeout = 2000ms;
    o.client.reconnect_attempts = 4;
    o.client.reconnect_backoff = 20ms;
    o.poll_step = 20ms;
    o.poll_steps = 10;
    o.order_stream_idle_sleep = 10ms;
    return o;
}

struct Gateway {
    explicit Gateway(sim::TwsScenario scenario) : gateway(std::move(scenario)) {
        auto bound = gateway.start(0);
        EXPECT_TRUE(bound.has_value()) << (bound ? "" : bound.error());
        port = bound.value_or(0);
        address = "127.0.0.1:" + std::to_string(port);
    }

    [[nodiscard]] Config config(int client_id = 7) const {
        Config c;
        c.broker.broker_type = BrokerType::ibkr;
        c.broker.gateway_address = address;
        c.broker.client_id = client_id;
        return c;
    }

    [[nodiscard]] std::vector<sim::TwsRequest> requests_with_id(int id) const {
        std::vector<sim::TwsRequest> out;
        for (auto& r : gateway.requests()) {
            if (r.message_id() == id) out.push_back(r);
        }
        return out;
    }

    // Sends an open order and/or an order status to every connection, as TWS pushes them.
    void push_open_order(const sim::TwsOrder& order) { gateway.inject_raw(tws::frame(sim::tws_wire::open_order(178, order))); }
    void push_order_status(const sim::TwsOrder& order) { gateway.inject_raw(tws::frame(sim::tws_wire::order_status(order))); }

    sim::TwsGateway gateway;
    int port = 0;
    std::string address;
};

// Waits for the next event of the given kind, skipping others; nullopt after `timeout`.
template <class E>
std::optional<E> next_event(Receiver<BrokerEvent>& events, std::chrono::milliseconds timeout = 3000ms) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const std::chrono::milliseconds left = time_left(deadline);
        if (left == std::chrono::milliseconds{0}) return std::nullopt;
        auto event = events.recv_timeout(left);
        if (!event) {
            if (event.error() == RecvError::Disconnected) return std::nullopt;
            continue;
        }
        if (auto* e = std::get_if<E>(&*event)) return std::move(*e);
    }
}

// Waits until the channel reports that every sender is gone.
inline bool wait_disconnected(Receiver<BrokerEvent>& events, std::chrono::milliseconds timeout = 3000ms) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        auto event = events.recv_timeout(50ms);
        if (!event && event.error() == RecvError::Disconnected) return true;
    }
    return false;
}

// True when the queue holds nothing more and every sender is already gone: no worker of the
// stream runs on.
inline bool ended_now(Receiver<BrokerEvent>& events) {
    for (;;) {
        auto event = events.try_recv();
        if (!event) return event.error() == RecvError::Disconnected;
    }
}

inline sim::TwsOrder sim_order(int id, std::string account, std::string symbol, std::string status) {
    sim::TwsOrder o;
    o.order_id = id;
    o.account = std::move(account);
    o.con_id = 100 + id;
    o.symbol = std::move(symbol);
    o.action = "BUY";
    o.quantity = "10";
    o.order_type = "LMT";
    o.lmt_price = 5.5;
    o.status = std::move(status);
    o.perm_id = 5000 + id;
    return o;
}

}  // namespace quennet::ibkr::testing
