#include "broker/event_wait.hpp"

#include <algorithm>
#include <utility>

#include "broker/deadline.hpp"
#include "platform/console.hpp"

namespace quennet {

StopRequested on_interrupt() {
    return [] { return platform::interrupt_requested(); };
}

NextEvent wait_for_event(Receiver<BrokerEvent>& events, std::chrono::steady_clock::time_point deadline,
                         const WaitOptions& options) {
    for (;;) {
        if (options.stop_requested && options.stop_requested()) return {.end = WaitEnd::Stopped};
        const std::chrono::milliseconds left = time_left(deadline);
        if (left.count() == 0) return {.end = WaitEnd::Deadline};
        auto got = events.recv_timeout(options.stop_requested ? std::min(left, options.poll) : left);
        if (got) return {.end = WaitEnd::Event, .event = std::move(*got)};
        if (got.error() == RecvError::Disconnected) return {.end = WaitEnd::Disconnected};
    }
}

}  // namespace quennet
