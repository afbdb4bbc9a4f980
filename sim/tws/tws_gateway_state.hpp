#pragma once

// Internals shared by the gateway's connection handling and its request handlers.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tws_gateway.hpp"

namespace quennet::sim {

struct TwsConnection {
    using Clock = std::chrono::steady_clock;

    int fd = -1;
    int index = 0;
    std::thread thread;
    std::atomic<bool> alive{true};
    std::atomic<bool> drop{false};
    std::atomic<bool> drop_reset{false};

    std::mutex out_mutex;
    std::string injected;  // raw bytes queued by tests, written by the connection's thread

    std::atomic<int> version{0};  // negotiated; 0 until the handshake is answered

    // Touched by the connection's thread only (client_id also under the state's mutex).
    int client_id = -1;
    bool api_started = false;
    bool closed = false;
    int sent_messages = 0;
    // A step fault's close: the message sent when sent_messages reaches this is cut in half.
    std::optional<int> cut_at;
    bool positions_subscribed = false;
    std::set<int> summaries;
    struct PnlSubscription {
        int request_id = 0;
        std::string account;
        Clock::time_point due;
        std::size_t next = 0;
    };
    std::vector<PnlSubscription> pnl;
    // reqMarketDataType of this connection (1 live until the client says otherwise).
    int market_data_type = 1;
    struct TickSubscription {
        int request_id = 0;
        TwsMarketData data;
        bool delayed = false;  // sends the delayed tick kinds
        Clock::time_point started;
        std::uint64_t sent = 0;  // ticks after the first three
    };
    std::vector<TickSubscription> ticks;
};

struct TwsGateway::State {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    TwsScenario scenario;
    std::vector<TwsRequest> requests;
    std::vector<std::string> handshakes;
    std::vector<std::shared_ptr<TwsConnection>> connections;
    int accepted = 0;
    int managed_account_resets = 0;
    std::vector<int> step_fault_uses;  // per entry of scenario.faults.steps
    std::int64_t next_perm_id = 1900000000;
    std::set<int> used_order_ids;

    int listen_fd = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::thread acceptor;
};

namespace tws_gateway {

// Frames and writes one payload, applying the write faults. False when the connection is gone.
bool send(TwsGateway::State& state, TwsConnection& conn, std::string_view payload);
// Closes the socket, with a TCP reset when asked.
void close_socket(TwsConnection& conn, bool reset);
// Handles one request after startApi. False when the connection must end.
bool handle_request(TwsGateway::State& state, TwsConnection& conn, const std::vector<std::string>& fields);
// Sends the P&L updates that are due. False when the connection is gone.
bool send_due_pnl(TwsGateway::State& state, TwsConnection& conn);
// Sends the market-data ticks that are due. False when the connection is gone.
bool send_due_ticks(TwsGateway::State& state, TwsConnection& conn);
// How long the connection may wait for the client before ticks fall due.
std::chrono::milliseconds tick_wait(const TwsConnection& conn, std::chrono::milliseconds longest);
// The field count a request must have at `version`; 0 when the gateway does not check it.
int expected_field_count(int message_id, int version);

// The step fault that applies to this step now (counted as used), if any.
std::optional<TwsStepFault> take_step_fault(TwsGateway::State& state, int message_id);
// The request id an error about this request carries (-1 for requests without one).
int request_id_of(const std::vector<std::string>& fields);
// What follows a step fault's action.
enum class StepOutcome {
    Answer,  // answer the step as usual
    Done,    // the step is over, the connection stays up
    End,     // the connection is gone
};
// Carries out a step fault's action at `version`; `request_id` goes into its error message.
StepOutcome apply_step_fault(TwsGateway::State& state, TwsConnection& conn, const TwsStepFault& fault, int version,
                             int request_id);

}  // namespace tws_gateway
}  // namespace quennet::sim
