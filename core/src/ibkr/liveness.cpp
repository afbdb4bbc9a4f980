// The connection watch behind the Interactive Brokers streams.
#include "ibkr/liveness.hpp"

#include <utility>

#include <fmt/format.h>

namespace quennet::ibkr {
namespace {

// The gateway's notices about its own link to the broker's servers.
constexpr int kLinkLost = 1100;
constexpr int kLinkRestoredDataLost = 1101;
constexpr int kLinkRestored = 1102;

}  // namespace

ConnectionWatch::ConnectionWatch(std::shared_ptr<BrokerShared> shared, IbkrOptions options)
    : shared_(std::move(shared)), options_(std::move(options)) {
    if (auto client = shared_->client()) {
        generation_ = client->connection_generation();
    } else {
        done_ = true;
    }
    next_ask_ = Clock::now() + options_.heartbeat_every;
}

std::optional<BrokerEvent> ConnectionWatch::link_event(const tws::Notice& notice) {
    switch (notice.code) {
        case kLinkLost:
            return event::ConnectionLost{.reason = fmt::format("the gateway lost its connection (notice {}: {})",
                                                               notice.code, notice.message),
                                         .reconnect = false};
        case kLinkRestoredDataLost: return event::ConnectionRestored{.reopen = true};
        case kLinkRestored: return event::ConnectionRestored{.reopen = false};
        default: return std::nullopt;
    }
}

std::optional<BrokerEvent> ConnectionWatch::check() {
    const auto now = Clock::now();
    if (done_ || now - last_look_ < options_.liveness_check) return std::nullopt;
    last_look_ = now;
    auto client = shared_->client();
    if (!client) {
        done_ = true;
        return std::nullopt;
    }
    auto lost = [this](std::string reason) -> std::optional<BrokerEvent> {
        done_ = true;
        asked_.reset();
        return event::ConnectionLost{.reason = std::move(reason)};
    };
    if (client->connection_generation() != generation_ || !client->is_connected()) {
        return lost("the connection to the gateway was lost");
    }
    if (asked_) {
        auto answer = asked_->try_next();
        if (answer || answer.error().kind() != tws::ErrorKind::NotReady) {
            asked_.reset();  // answered, or ended with the connection (seen at the next look)
        } else if (now - asked_at_ >= options_.answer_within) {
            // Any message since the request shows the gateway is there, answered or not.
            if (client->last_received() < asked_at_) {
                return lost(fmt::format("the gateway sent nothing for {} s",
                                        std::chrono::duration_cast<std::chrono::seconds>(options_.answer_within).count()));
            }
            asked_.reset();
        }
    }
    if (!asked_ && now >= next_ask_) {
        if (auto request = client->current_time()) {
            asked_.emplace(std::move(*request));
            asked_at_ = now;
        }
        next_ask_ = now + options_.heartbeat_every;
    }
    return std::nullopt;
}

}  // namespace quennet::ibkr
