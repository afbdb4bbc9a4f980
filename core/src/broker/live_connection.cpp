#include "broker/live_connection.hpp"

#include <algorithm>
#include <thread>
#include <utility>
#include <variant>

#include "broker/deadline.hpp"

namespace quennet {
namespace {

// Whether the stream carries the words of a connection event rather than account data.
bool about_connection(const BrokerEvent& event) {
    return std::holds_alternative<event::ConnectionLost>(event) ||
           std::holds_alternative<event::ConnectionRestored>(event);
}

}  // namespace

LiveConnection::LiveConnection(Connection& connection, LiveOptions options)
    : connection_(connection), options_(std::move(options)) {}

LiveConnection::~LiveConnection() { stop(); }

Status LiveConnection::start() {
    auto stream = options_.quote_symbols ? open_quote_stream(connection_, *options_.quote_symbols)
                                         : connection_.start_event_stream();
    if (!stream) return fail(std::move(stream.error()));
    stream_.emplace(std::move(*stream));
    state_ = State::Streaming;
    return {};
}

void LiveConnection::end_stream() {
    if (connection_.broker) connection_.broker->disconnect();
    if (stream_) {
        end_event_stream(*stream_);
        stream_.reset();
    }
}

void LiveConnection::stop() {
    if (state_ == State::Ended) return;
    state_ = State::Ended;
    end_stream();
}

LiveNext LiveConnection::lose(std::string reason, bool reconnect) {
    lost_reason_ = std::move(reason);
    if (options_.reconnect_for.count() <= 0 || !connection_.reconnect) {
        stop();
        return {.end = LiveEnd::Failed, .reason = lost_reason_};
    }
    lost_at_ = Clock::now();
    if (reconnect) {
        end_stream();
        state_ = State::Reconnecting;
    } else {
        state_ = State::WaitingForBroker;
    }
    return {.end = LiveEnd::Lost, .reason = lost_reason_};
}

LiveNext LiveConnection::on_event(BrokerEvent event) {
    if (const auto* lost = std::get_if<event::ConnectionLost>(&event)) {
        if (state_ == State::WaitingForBroker) {
            // Lost already; now only a new connection brings it back.
            if (!lost->reconnect) return {.end = LiveEnd::Deadline};
            end_stream();
            state_ = State::Reconnecting;
            return reconnect();
        }
        return lose(lost->reason, lost->reconnect);
    }
    if (const auto* restored = std::get_if<event::ConnectionRestored>(&event)) {
        if (state_ != State::WaitingForBroker) return {.end = LiveEnd::Deadline};  // nothing was lost
        if (!restored->reopen) {
            state_ = State::Streaming;
            return {.end = LiveEnd::Restored};
        }
        // Back, but what was subscribed is gone: read and open everything again.
        end_stream();
        state_ = State::Reconnecting;
        return reconnect();
    }
    return {.end = LiveEnd::Event, .event = std::move(event)};
}

LiveNext LiveConnection::reconnect() {
    const auto until = lost_at_ + options_.reconnect_for;
    std::string last_error = "no attempt was made";
    for (;;) {
        if (options_.wait.stop_requested && options_.wait.stop_requested()) {
            stop();
            return {.end = LiveEnd::Stopped};
        }
        auto fresh = connection_.reconnect();
        if (fresh) {
            // The new connection keeps the way back for a later loss.
            if (!fresh->reconnect) fresh->reconnect = connection_.reconnect;
            connection_ = std::move(*fresh);
            if (auto started = start(); started) return {.end = LiveEnd::Restored, .fresh = true};
            else last_error = started.error().display();
            end_stream();
        } else {
            last_error = fresh.error().display();
        }
        if (Clock::now() >= until) break;
        // The pause, cut short by a stop request or the end of the time.
        const auto resume = std::min(Clock::now() + options_.retry_pause, until);
        while (Clock::now() < resume) {
            if (options_.wait.stop_requested && options_.wait.stop_requested()) {
                stop();
                return {.end = LiveEnd::Stopped};
            }
            std::this_thread::sleep_for(std::min(time_left(resume), options_.wait.poll));
        }
    }
    stop();
    return {.end = LiveEnd::Failed, .reason = lost_reason_, .last_error = std::move(last_error)};
}

std::optional<BrokerEvent> LiveConnection::try_next() {
    if (held_ || !stream_ || (state_ != State::Streaming && state_ != State::WaitingForBroker)) return std::nullopt;
    auto event = stream_->events.try_recv();
    if (!event) return std::nullopt;
    if (about_connection(*event)) {
        held_ = std::move(*event);
        return std::nullopt;
    }
    return std::move(*event);
}

LiveNext LiveConnection::next(Clock::time_point deadline) {
    if (held_) {
        BrokerEvent event = std::move(*held_);
        held_.reset();
        return on_event(std::move(event));
    }
    switch (state_) {
        case State::Ended: return {.end = LiveEnd::Failed, .reason = lost_reason_};
        case State::Reconnecting: return reconnect();
        case State::Streaming:
        case State::WaitingForBroker: break;
    }
    const bool waiting = state_ == State::WaitingForBroker;
    const auto until = waiting ? std::min(deadline, lost_at_ + options_.reconnect_for) : deadline;
    NextEvent got = wait_for_event(stream_->events, until, options_.wait);
    switch (got.end) {
        case WaitEnd::Event: return on_event(std::move(*got.event));
        case WaitEnd::Stopped: stop(); return {.end = LiveEnd::Stopped};
        case WaitEnd::Disconnected:
            if (waiting) {
                end_stream();
                state_ = State::Reconnecting;
                return reconnect();
            }
            return lose("the event stream ended", true);
        case WaitEnd::Deadline: break;
    }
    if (waiting && Clock::now() >= lost_at_ + options_.reconnect_for) {
        stop();
        return {.end = LiveEnd::Failed, .reason = lost_reason_, .last_error = "the broker did not restore its connection"};
    }
    return {.end = LiveEnd::Deadline};
}

}  // namespace quennet
