#pragma once

#include <functional>
#include <memory>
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
};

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

// The result of a successful connect.
struct Connection {
    AccountState state;
    std::shared_ptr<Broker> broker;
    StartEventStream start_event_stream;
};

}  // namespace quennet
