#pragma once

// Waiting for the next broker event: one helper for every command and screen that follows a
// stream, so that a deadline, the end of the stream and a request to stop read the same way
// everywhere.

#include <chrono>
#include <functional>
#include <optional>

#include "broker/event_channel.hpp"
#include "state/broker_event.hpp"

namespace quennet {

// What ended a wait.
enum class WaitEnd {
    Event,         // an event arrived (NextEvent::event holds it)
    Deadline,      // the deadline passed with nothing queued
    Stopped,       // the caller's stop request was seen
    Disconnected,  // every sender is gone and nothing is queued
};

struct NextEvent {
    WaitEnd end = WaitEnd::Deadline;
    std::optional<BrokerEvent> event;  // set when end is Event
};

// Whether the waiting side has been asked to stop (Ctrl+C, a key, a closed window). Looked at
// before the wait and every `poll` while nothing arrives. Empty: nothing stops the wait but the
// deadline and the stream's end, and the wait is one plain wait until the deadline.
using StopRequested = std::function<bool()>;

struct WaitOptions {
    StopRequested stop_requested;
    std::chrono::milliseconds poll{50};
};

// The stop request of a console program: Ctrl+C, once platform::catch_interrupt() has been called.
[[nodiscard]] StopRequested on_interrupt();

// Waits for the next event of `events` until `deadline`. Once the deadline has passed it ends with
// Deadline at once, even when events are queued (Receiver::try_recv takes those).
[[nodiscard]] NextEvent wait_for_event(Receiver<BrokerEvent>& events, std::chrono::steady_clock::time_point deadline,
                                       const WaitOptions& options = {});

}  // namespace quennet
