#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "tws/error.hpp"
#include "tws/messages.hpp"
#include "tws/route.hpp"

namespace quennet::tws {

namespace detail {
class Core;
// Lets go of a route: unregisters it and, when it is still live, cancels it on the wire.
void release_route(const std::weak_ptr<Core>& core, const std::shared_ptr<Route>& route);

// Which queued messages a subscription of T takes, and how each becomes its item (built in place
// in the result, so a boxed message is moved exactly once).
template <class T>
struct ItemOf {
    static bool accepts(const Queued& in) { return holds<T>(in); }
    static Result<T> take(Queued&& in) { return Result<T>(std::in_place, std::move(open_slot(std::get<Slot<T>>(in)))); }
    static bool is_end_marker(const Queued&) { return false; }
};

template <class... Ts>
struct ItemOf<std::variant<Ts...>> {
    using V = std::variant<Ts...>;
    static bool accepts(const Queued& in) { return (holds<Ts>(in) || ...); }
    // Only for a message accepts() took.
    static Result<V> take(Queued&& in) {
        return std::visit(
            [](auto&& slot) -> Result<V> {
                using M = MessageOf_t<decltype(slot)>;
                if constexpr ((std::is_same_v<M, Ts> || ...)) {
                    return Result<V>(std::in_place, std::in_place_type<M>, std::move(open_slot(slot)));
                } else {
                    return std::unexpected<Error>(Error(ErrorKind::Protocol, "a message of another kind"));
                }
            },
            std::move(in));
    }
    static bool is_end_marker(const Queued& in) {
        return holds<PositionEnd>(in) || holds<AccountSummaryEnd>(in) || holds<OpenOrderEnd>(in);
    }
};
}  // namespace detail

// The receiving end of one request or subscription. Items arrive in the order the gateway sent
// them. When there are no more, next() reports why: Ended (cancelled, completed, or the client
// was dropped), ConnectionReset, NotConnected, Protocol, Gateway (the gateway's error for this
// request, with its code) or Timeout.
//
// Dropping a subscription cancels the request on the wire when the protocol has a cancel for
// it (positions, account summary, P&L, market data) and it is still live. A subscription does
// not keep the connection open: once every Client handle is gone, next() returns Ended.
template <class T>
class Subscription {
public:
    using Item = T;

    Subscription(Subscription&& other) noexcept
        : core_(std::move(other.core_)),
          route_(std::move(other.route_)),
          idle_timeout_(other.idle_timeout_),
          end_seen_(other.end_seen_) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            core_ = std::move(other.core_);
            route_ = std::move(other.route_);
            idle_timeout_ = other.idle_timeout_;
            end_seen_ = other.end_seen_;
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    // Blocks for the next item. Answers to one-shot requests (positions, open orders, account
    // summary, cancel responses) give Timeout when the gateway stays silent for the client's
    // request_timeout before their end marker; P&L, market data and the order update stream
    // wait without limit.
    Result<T> next() {
        std::optional<detail::Route::Clock::time_point> deadline;
        if (idle_timeout_ && !end_seen_) deadline = detail::Route::Clock::now() + *idle_timeout_;
        return take(deadline, idle_timeout_.value_or(std::chrono::milliseconds(0)));
    }

    // Waits at most `wait`; Timeout when nothing arrived.
    Result<T> next_for(std::chrono::milliseconds wait) { return take(detail::Route::Clock::now() + wait, wait); }

    // Never waits; NotReady when nothing is queued.
    Result<T> try_next() {
        if (!route_) return cancelled();
        for (;;) {
            auto item = route_->try_pop();
            if (!item) return std::unexpected(item.error());
            if (accepts(*item)) return detail::ItemOf<T>::take(std::move(*item));
        }
    }

    // Stops the subscription now (as dropping it would). Later calls of next() give Ended.
    void cancel() {
        if (route_) {
            detail::release_route(core_, route_);
            route_.reset();
        }
    }

    // The request id on the wire (order id for cancel responses; 0 where the protocol has none).
    [[nodiscard]] int request_id() const { return route_ ? route_->id() : 0; }

private:
    friend class Client;

    Subscription(std::weak_ptr<detail::Core> core, std::shared_ptr<detail::Route> route,
                 std::optional<std::chrono::milliseconds> idle_timeout)
        : core_(std::move(core)), route_(std::move(route)), idle_timeout_(idle_timeout) {}

    static std::unexpected<Error> cancelled() {
        return std::unexpected<Error>(Error(ErrorKind::Ended, "the subscription was cancelled"));
    }

    // True when the message is one of this subscription's items; notes the end marker.
    bool accepts(const detail::Queued& in) {
        if (!detail::ItemOf<T>::accepts(in)) return false;
        if (detail::ItemOf<T>::is_end_marker(in)) end_seen_ = true;
        return true;
    }

    Result<T> take(std::optional<detail::Route::Clock::time_point> deadline, std::chrono::milliseconds shown) {
        if (!route_) return cancelled();
        for (;;) {
            auto item = route_->pop(deadline);
            if (!item) {
                if (item.error().kind() == ErrorKind::Timeout) {
                    return std::unexpected<Error>(
                        Error(ErrorKind::Timeout, fmt::format("no answer from the gateway within {} ms", shown.count())));
                }
                return std::unexpected(item.error());
            }
            if (accepts(*item)) return detail::ItemOf<T>::take(std::move(*item));
        }
    }

    std::weak_ptr<detail::Core> core_;
    std::shared_ptr<detail::Route> route_;
    std::optional<std::chrono::milliseconds> idle_timeout_;
    bool end_seen_ = false;
};

}  // namespace quennet::tws
