#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "tws/error.hpp"
#include "tws/queued.hpp"

namespace quennet::tws::detail {

// Which messages a route receives.
enum class RouteKind {
    Request,          // by request id
    ManagedAccounts,  // the one pending reqManagedAccts
    NextValidId,      // the one pending reqIds
    Positions,        // the one positions subscription
    OpenOrders,       // the one pending reqAllOpenOrders
    CompletedOrders,  // the one pending reqCompletedOrders
    OrderStream,      // every order message of the connection
    CancelOrder,      // responses for one order id after cancelOrder
    CurrentTime,      // the one pending reqCurrentTime
};

// The queue between the reader thread and one request or subscription.
class Route {
public:
    using Clock = std::chrono::steady_clock;

    Route(RouteKind kind, int id) : kind_(kind), id_(id) {}

    [[nodiscard]] RouteKind kind() const { return kind_; }
    // Request id, or order id for CancelOrder routes.
    [[nodiscard]] int id() const { return id_; }

    // Reader side. With `wake` false the consumer is not woken yet: call wake() later. Returns
    // how many messages are queued now (0 once the route has ended).
    std::size_t push(Queued item, bool wake = true);
    void wake();
    // Ends the route: queued items are still handed out, then `why`.
    void finish(Error why);
    [[nodiscard]] bool finished() const;

    // Consumer side: the next item; Timeout when `deadline` passes first (nullopt: no limit);
    // the finishing error once the queue is empty and the route has ended.
    Result<Queued> pop(std::optional<Clock::time_point> deadline);
    // NotReady when nothing is queued.
    Result<Queued> try_pop();

    // Set by the client core.
    std::string cancel_payload;      // sent when the consumer lets go early; empty: no cancel exists
    std::uint64_t generation = 0;    // connection generation the request was sent on
    bool end_marker_seen = false;    // guards against a repeated end marker (reader thread only)

private:
    Result<Queued> take_locked();

    const RouteKind kind_;
    const int id_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Queued> queue_;
    std::optional<Error> ended_;
};

}  // namespace quennet::tws::detail
