#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <thread>

#include "broker/broker.hpp"
#include "broker/core_error.hpp"
#include "broker/event_channel.hpp"
#include "state/account_state.hpp"
#include "state/broker_event.hpp"

namespace quennet {

// Handle of a connector's background thread. Dropping it without joining detaches the thread,
// which then ends by itself when its channel's receiver is gone or its connection ends.
class ThreadHandle {
public:
    ThreadHandle() = default;
    explicit ThreadHandle(std::thread thread) : thread_(std::move(thread)) {}
    ThreadHandle(ThreadHandle&&) noexcept = default;
    ThreadHandle& operator=(ThreadHandle&& other) noexcept {
        if (this != &other) {
            release();
            thread_ = std::move(other.thread_);
        }
        return *this;
    }
    ~ThreadHandle() { release(); }

    [[nodiscard]] bool joinable() const { return thread_.joinable(); }
    void join() {
        if (thread_.joinable()) thread_.join();
    }

private:
    void release() {
        if (thread_.joinable()) thread_.detach();
    }
    std::thread thread_;
};

// What a started event stream hands to its caller.
struct EventStream {
    Receiver<BrokerEvent> events;
    ThreadHandle thread;
    // Set by a stream whose thread can be told to end at once (it then ends soon after).
    std::function<void()> stop;
};

// Ends a stream that can be told to end, and waits for its thread: a program that exits while a
// stream thread still runs may pull the process's static objects from under it. A stream that
// cannot be told is left to end by itself.
void end_event_stream(EventStream& stream);

// One-shot starter of a connector's background work. Releasing it without calling it releases
// whatever it owns (for DXtrade, the open stream socket).
class StartEventStream {
public:
    using Fn = std::move_only_function<Result<EventStream>()>;

    StartEventStream() = default;
    explicit StartEventStream(Fn fn) : fn_(std::move(fn)) {}

    // Starts the stream. A second call fails with a WebSocket error.
    [[nodiscard]] Result<EventStream> operator()() {
        if (!fn_) return fail(CoreError::websocket("event stream already started"));
        Fn fn = std::move(fn_);
        fn_ = nullptr;
        return fn();
    }
    [[nodiscard]] bool available() const { return static_cast<bool>(fn_); }

private:
    Fn fn_;
};

// A snapshot read that failed while connecting; the snapshot keeps what was read before it.
struct ReadFailure {
    std::string read;    // what was being read: "positions", "open orders", "account summary"
    std::string reason;  // the error's text
    bool operator==(const ReadFailure&) const = default;
};

// Starter of a market-data stream of its own (a connector whose event stream carries no quotes).
using StartQuoteStream = std::move_only_function<Result<EventStream>(std::vector<std::string> symbols)>;

// How a connection's Orders events are to be read.
enum class OrderEvents {
    WholeList,  // each event carries the account's whole list of orders
    Changes,    // each event carries changed orders only (one order per event, say)
};

struct Connection;
// Connects again as the connection was made (the same account, and for Interactive Brokers the same
// client id) and returns a new connection with a fresh snapshot; see LiveConnection.
using Reconnect = std::function<Result<Connection>()>;

// The result of a successful connect.
struct Connection {
    AccountState state;
    std::shared_ptr<Broker> broker;
    StartEventStream start_event_stream;
    // Reads of the snapshot that failed; empty when the snapshot is complete.
    std::vector<ReadFailure> read_failures;
    // Set by a connector whose quotes come on a stream of their own; see open_quote_stream.
    StartQuoteStream start_quote_stream;
    OrderEvents order_events = OrderEvents::WholeList;
    // How often a view that follows the account reads every open order again (broker->fetch_orders)
    // because the event stream carries only the changes of orders this connection placed; zero:
    // the event stream carries every order's changes. See OrderRereads.
    std::chrono::milliseconds order_reread_period{0};
    // Set by a connector that can connect again the same way; empty: a lost connection stays lost.
    Reconnect reconnect;
};

// Opens a stream that delivers PriceUpdate events for `symbols` (and QuoteFailed for a symbol the
// broker refuses). Uses the connector's own quote stream when it has one; otherwise starts the event
// stream and subscribes to the symbols' market data on it, so the stream carries every other event
// too. Either way the connection's event stream can be started once only, by this or by the caller.
[[nodiscard]] Result<EventStream> open_quote_stream(Connection& connection, std::vector<std::string> symbols);

}  // namespace quennet
