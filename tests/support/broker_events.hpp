#pragma once

// Reading a connector's event stream in tests.
#include <chrono>
#include <functional>
#include <variant>
#include <vector>

#include "broker/deadline.hpp"
#include "broker/event_channel.hpp"
#include "state/broker_event.hpp"

namespace quennet::testing {

// Reads events until `done` says so about those read, the time runs out or the channel ends;
// returns everything read except the Idle events.
inline std::vector<BrokerEvent> read_events_until(Receiver<BrokerEvent>& events,
                                                  const std::function<bool(const std::vector<BrokerEvent>&)>& done,
                                                  std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::vector<BrokerEvent> seen;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done(seen)) {
        const std::chrono::milliseconds left = time_left(deadline);
        if (left == std::chrono::milliseconds{0}) break;
        auto e = events.recv_timeout(left);
        if (!e) {
            if (e.error() == RecvError::Disconnected) break;
            continue;
        }
        if (!std::holds_alternative<event::Idle>(*e)) seen.push_back(std::move(*e));
    }
    return seen;
}

// The events of kind E among `events`, in order.
template <class E>
std::vector<E> events_of(const std::vector<BrokerEvent>& events) {
    std::vector<E> out;
    for (const auto& e : events)
        if (const auto* x = std::get_if<E>(&e)) out.push_back(*x);
    return out;
}

}  // namespace quennet::testing
