#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "ibkr/broker_shared.hpp"
#include "ibkr/options.hpp"
#include "state/broker_event.hpp"
#include "tws/subscription.hpp"

namespace quennet::ibkr {

// Watches the gateway connection behind a stream, on a thread the stream already has, and says
// when what the stream sends can no longer be trusted: ConnectionLost (reconnect) when the gateway
// sent nothing at all within `answer_within` of a current-time request (one every
// `heartbeat_every`), when the connection closed, or when the library re-established it (every
// request it had open, P&L and market data among them, ended). After that it says nothing more.
class ConnectionWatch {
public:
    ConnectionWatch(std::shared_ptr<BrokerShared> shared, IbkrOptions options);

    // Looks at the connection if `liveness_check` has passed since the last look; the event to
    // send when it can no longer be trusted. nullopt while all is well, or once the client is gone.
    [[nodiscard]] std::optional<BrokerEvent> check();

    // The event for the gateway's notices about its own link: 1100 ConnectionLost without
    // reconnect, 1101 ConnectionRestored with reopen, 1102 ConnectionRestored; else nullopt.
    [[nodiscard]] static std::optional<BrokerEvent> link_event(const tws::Notice& notice);

private:
    using Clock = std::chrono::steady_clock;

    std::shared_ptr<BrokerShared> shared_;
    IbkrOptions options_;
    std::uint64_t generation_ = 0;
    bool done_ = false;
    Clock::time_point last_look_{};
    std::optional<tws::Subscription<tws::CurrentTime>> asked_;
    Clock::time_point asked_at_{};
    Clock::time_point next_ask_{};
};

}  // namespace quennet::ibkr
