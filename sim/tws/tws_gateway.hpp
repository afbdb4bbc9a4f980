#pragma once

// A local TWS / IB Gateway simulator for tests and the demo. It listens on 127.0.0.1 only,
// speaks the socket protocol at the scenario's server version, answers from the scenario,
// injects the scenario's faults and records every request it received.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tws_scenario.hpp"

namespace quennet::sim {

// One request as it arrived, split into fields.
struct TwsRequest {
    int connection = 0;  // 1 for the first accepted connection, and so on
    int client_id = -1;  // from that connection's startApi; -1 before it
    int server_version = 0;
    std::vector<std::string> fields;  // fields[0] is the message id
    std::string problem;              // why the gateway refused it (wrong field count, ...); empty when fine
    std::chrono::steady_clock::time_point received_at;

    [[nodiscard]] int message_id() const;
};

class TwsGateway {
public:
    explicit TwsGateway(TwsScenario scenario);
    ~TwsGateway();
    TwsGateway(const TwsGateway&) = delete;
    TwsGateway& operator=(const TwsGateway&) = delete;

    // Binds 127.0.0.1:port (0 = any free port) and starts accepting. Returns the port.
    std::expected<int, std::string> start(int port = 0);
    [[nodiscard]] int port() const;
    // Closes the listener and every connection, and waits for their threads.
    void stop();

    [[nodiscard]] std::vector<TwsRequest> requests() const;
    // Version texts of the handshakes received ("v100..178").
    [[nodiscard]] std::vector<std::string> handshakes() const;
    // Waits until at least `count` requests with this message id have arrived.
    bool wait_for_requests(int message_id, std::size_t count, std::chrono::milliseconds timeout) const;
    [[nodiscard]] int connections_accepted() const;
    [[nodiscard]] int live_connections() const;
    bool wait_for_live_connections(int count, std::chrono::milliseconds timeout) const;

    // Sends bytes as they are (no framing) to every live connection that has started the API.
    void inject_raw(std::string bytes);
    // Sends an error/notice message to every live connection that has started the API.
    void send_notice(int id, int code, std::string text);
    // Closes every connection, with a TCP reset when `reset`.
    void drop_connections(bool reset);
    // Changes the faults while running (applies to later events).
    void set_faults(std::function<void(TwsFaults&)> change);

    // ---- a gateway that goes away and comes back (tws_control.cpp) ----
    // Stops listening and closes every connection, as a gateway that stops; what it knows (orders
    // placed, ids used) stays for come_back().
    void go_down();
    // Listens again on the same port. Returns the port.
    std::expected<int, std::string> come_back();
    // Changes what the gateway knows (orders, positions, ...) in place; later answers see it.
    void update_scenario(const std::function<void(TwsScenario&)>& change);
    // Fills the open order `order_id` at its limit price (else 100): its open order and Filled
    // status go to the live connections of the client id that placed it, as the gateway sends
    // order updates only to that client. False when no open order has that id.
    bool fill_order(int order_id);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace quennet::sim
