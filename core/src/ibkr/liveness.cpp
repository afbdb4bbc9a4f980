// The connection watch behind the Interactive Brokers streams.
#include "ibkr/liveness.hpp"

#include <chrono>
#include <optional>
#include <utility>
#include <variant>

#include <fmt/format.h>

namespace quennet::ibkr {
namespace {

using Clock = std::chrono::steady_clock;

// The gateway's notices about its own link to the broker's servers.
constexpr int kLinkLost = 1100;
constexpr int kLinkRestoredDataLost = 1101;
constexpr int kLinkRestored = 1102;

// The event for one of those notices; nullopt for any other notice.
std::optional<BrokerEvent> link_event(const tws::Notice& notice) {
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

}  // namespace

void watch_connection(std::shared_ptr<BrokerShared> shared, Sender<BrokerEvent> events,
                      std::function<bool()> wanted, IbkrOptions options) {
    std::uint64_t generation = 0;
    // Notices without a request id reach every order update stream; this one is read for them only.
    std::optional<tws::Subscription<tws::OrderUpdate>> notices;
    {
        auto client = shared->client();
        if (!client) return;
        generation = client->connection_generation();
        if (auto stream = client->order_update_stream()) notices.emplace(std::move(*stream));
    }
    std::optional<tws::Subscription<tws::CurrentTime>> asked;
    Clock::time_point asked_at{};
    Clock::time_point next_ask = Clock::now() + options.heartbeat_every;

    while (wanted() && events.receiver_alive() && !shared->wait_for_stop(options.liveness_check)) {
        auto client = shared->client();
        if (!client) return;
        if (client->connection_generation() != generation || !client->is_connected()) {
            (void)events.send(event::ConnectionLost{.reason = "the connection to the gateway was lost"});
            return;
        }
        while (notices) {
            auto item = notices->try_next();
            if (!item) {
                if (item.error().kind() != tws::ErrorKind::NotReady) notices.reset();
                break;
            }
            const auto* notice = std::get_if<tws::Notice>(&*item);
            if (notice == nullptr) continue;
            if (auto told = link_event(*notice); told && !events.send(std::move(*told))) return;
        }

        const auto now = Clock::now();
        if (asked) {
            auto answer = asked->try_next();
            if (answer || answer.error().kind() != tws::ErrorKind::NotReady) {
                asked.reset();  // answered, or ended with the connection (seen above next time)
            } else if (now - asked_at >= options.answer_within) {
                // Any message since the request shows the gateway is there, answered or not.
                if (client->last_received() < asked_at) {
                    (void)events.send(event::ConnectionLost{
                        .reason = fmt::format("the gateway sent nothing for {} s",
                                              std::chrono::duration_cast<std::chrono::seconds>(options.answer_within).count())});
                    return;
                }
                asked.reset();
            }
        }
        if (!asked && now >= next_ask) {
            if (auto request = client->current_time()) {
                asked.emplace(std::move(*request));
                asked_at = now;
            }
            next_ask = now + options.heartbeat_every;
        }
    }
}

}  // namespace quennet::ibkr
