#pragma once

// Following a connection's stream through a lost connection: the one rule every view that follows
// the broker uses. A loss is told at once; then the connection is made again (Connection::reconnect)
// until it comes back or the time allowed for it is up. A connection made again brings a fresh
// snapshot and its stream (event stream, or quote stream for the same symbols) opened again.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "broker/connection.hpp"
#include "broker/event_wait.hpp"

namespace quennet {

struct LiveOptions {
    // How long a lost connection is tried again, from the moment it was lost. Zero: a loss ends the
    // stream at once (LiveEnd::Failed), as does a connection that cannot reconnect.
    std::chrono::milliseconds reconnect_for{0};
    // The pause between two failed attempts.
    std::chrono::milliseconds retry_pause{1000};
    // Set: the stream is the quote stream of these symbols (open_quote_stream); else the event stream.
    std::optional<std::vector<std::string>> quote_symbols;
    // What stops a wait (Ctrl+C), looked at between attempts too.
    WaitOptions wait;
};

enum class LiveEnd {
    Event,     // an event arrived (LiveNext::event)
    Deadline,  // the deadline passed with nothing queued
    Stopped,   // the stop request was seen
    Lost,      // the connection was lost; it is being tried again (LiveNext::reason says why)
    Restored,  // the connection is back (LiveNext::fresh: a new connection with a fresh snapshot)
    Failed,    // lost for good: LiveNext::reason, and LiveNext::last_error when it was tried again
};

struct LiveNext {
    LiveEnd end = LiveEnd::Deadline;
    std::optional<BrokerEvent> event;
    std::string reason;                     // Lost, Failed: why the connection was lost
    std::optional<std::string> last_error;  // Failed after trying: why the last attempt failed
    bool fresh = false;                     // Restored: connection() is new, with a fresh snapshot
};

class LiveConnection {
public:
    // Follows `connection`, which it replaces in place when it connects again.
    LiveConnection(Connection& connection, LiveOptions options);
    ~LiveConnection();
    LiveConnection(const LiveConnection&) = delete;
    LiveConnection& operator=(const LiveConnection&) = delete;

    // Opens the stream. Its error is the connection's own.
    [[nodiscard]] Status start();

    // The next thing to tell, waiting until `deadline` for an event. While the connection is being
    // tried again it does not return before the attempts end (Restored or Failed) or a stop.
    [[nodiscard]] LiveNext next(std::chrono::steady_clock::time_point deadline);

    // An event already queued, without waiting; nullopt when there is none or when what comes next
    // is about the connection (the next call of next() tells it).
    [[nodiscard]] std::optional<BrokerEvent> try_next();

    // Ends the session: disconnects the broker and ends the stream. Idempotent.
    void stop();

    [[nodiscard]] Connection& connection() { return connection_; }
    [[nodiscard]] const LiveOptions& options() const { return options_; }

private:
    enum class State { Streaming, WaitingForBroker, Reconnecting, Ended };

    // Stops the stream of the lost connection and lets go of its broker session.
    void end_stream();
    // Tells a loss: Failed when there is no trying again, else Lost (and the state says what next).
    LiveNext lose(std::string reason, bool reconnect);
    LiveNext reconnect();
    LiveNext on_event(BrokerEvent event);

    using Clock = std::chrono::steady_clock;

    Connection& connection_;
    LiveOptions options_;
    std::optional<EventStream> stream_;
    State state_ = State::Streaming;
    Clock::time_point lost_at_{};
    std::string lost_reason_;
    std::optional<BrokerEvent> held_;  // a connection event taken by try_next
};

}  // namespace quennet
