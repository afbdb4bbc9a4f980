#pragma once

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "tws/client.hpp"
#include "tws_gateway.hpp"

namespace quennet::tws::testing {

using namespace std::chrono_literals;

inline sim::TwsScenario demo_scenario() {
    auto s = sim::TwsScenario::from_file(QUENNET_SOURCE_DIR "/sim/scenarios/tws/demo.json");
    EXPECT_TRUE(s.has_value()) << s.error();
    return s ? *s : sim::TwsScenario{};
}

// Short limits so failing paths fail fast.
inline ClientOptions quick_options() {
    ClientOptions o;
    o.connect_timeout = 2000ms;
    o.handshake_timeout = 2000ms;
    o.request_timeout = 2000ms;
    o.reconnect_attempts = 2;
    o.reconnect_backoff = 50ms;
    return o;
}

// A simulator on a free loopback port.
struct RunningGateway {
    explicit RunningGateway(sim::TwsScenario scenario) : gateway(std::move(scenario)) {
        auto port = gateway.start(0);
        EXPECT_TRUE(port.has_value());
        address = "127.0.0.1:" + std::to_string(port.value_or(0));
    }
    Result<Client> connect(int client_id = 7, ClientOptions options = quick_options()) {
        return Client::connect(address, client_id, options);
    }
    std::vector<sim::TwsRequest> requests_with_id(int id) const {
        std::vector<sim::TwsRequest> out;
        for (auto& r : gateway.requests()) {
            if (r.message_id() == id) out.push_back(r);
        }
        return out;
    }

    sim::TwsGateway gateway;
    std::string address;
};

// The next item of an order stream that is not a connection-level notice (farm notices and the
// like arrive on it too).
inline Result<OrderUpdate> next_order_item(Subscription<OrderUpdate>& stream, std::chrono::milliseconds wait = 3000ms) {
    for (;;) {
        auto item = stream.next_for(wait);
        if (!item) return item;
        if (auto* n = std::get_if<Notice>(&*item); n && n->id < 0) continue;
        return item;
    }
}

}  // namespace quennet::tws::testing
