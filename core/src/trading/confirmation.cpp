#include "trading/confirmation.hpp"

#include <variant>

#include <fmt/format.h>

#include "trading/order_ids.hpp"

namespace quennet::trading {
namespace {

using Clock = std::chrono::steady_clock;

// Whether a record is the order that was sent: by the order id the broker answered with, else by
// the request id it carries.
bool is_ours(const Order& order, const PlacedOrder& placed) {
    if (placed.order_id)
        return same_id(order.order_id, *placed.order_id) || same_id(order.order_chain_id, *placed.order_id);
    return same_id(order.client_order_id, placed.request_id);
}

class Follow {
public:
    explicit Follow(const SentOrder& sent)
        : placed_(sent.placed), cancelling_(sent.action == OrderAction::Cancel),
          // What the broker said while answering the request comes first.
          outcome_(placed_.status ? outcome_of(*placed_.status) : Outcome::Pending) {}

    // Whether the outcome is final; a working or accepted order is once its burst is over.
    bool settled() {
        if (outcome_ == Outcome::Rejected) return true;
        if (cancelling_) return outcome_ == Outcome::Cancelled || outcome_ == Outcome::Filled;
        if (in_burst()) {
            if (!burst_end_) burst_end_ = Clock::now() + kSameBurst;
            return Clock::now() >= *burst_end_;
        }
        return outcome_ != Outcome::Pending;
    }
    // The time the next wait may last until: the burst's end during one, else `deadline`.
    [[nodiscard]] Clock::time_point wait_until(Clock::time_point deadline) const {
        return in_burst() && burst_end_ ? *burst_end_ : deadline;
    }
    [[nodiscard]] bool in_burst() const {
        return !cancelling_ && (outcome_ == Outcome::Working || outcome_ == Outcome::Accepted);
    }

    void take(const BrokerEvent& event) {
        if (const auto* orders = std::get_if<event::Orders>(&event)) {
            for (const auto& order : orders->orders) {
                if (!is_ours(order, placed_)) continue;
                if (!acknowledged_) acknowledged_ = std::chrono::system_clock::now();
                last_ = order;
                outcome_ = outcome_of(order.status.value_or(""));
            }
        } else if (const auto* refused = std::get_if<event::OrderRejected>(&event);
                   refused && placed_.order_id && refused->order_id == *placed_.order_id) {
            if (!acknowledged_) acknowledged_ = std::chrono::system_clock::now();
            rejection_ = refused->reason;
            id_used_before_ = refused->id_used_before;
            outcome_ = Outcome::Rejected;
        }
    }

    std::expected<OrderResult, OrderFailure> result() && {
        std::string id = placed_.order_id ? *placed_.order_id
                                          : (last_ && last_->order_id ? *last_->order_id : std::string("?"));
        if (outcome_ == Outcome::Rejected && id_used_before_ && !cancelling_) {
            return std::unexpected(OrderFailure{
                .kind = FailureKind::BrokerRejected,
                .message = fmt::format("Refused by the gateway: order id {} was used before. Nothing was placed.", id),
                .error = std::nullopt});
        }
        if (outcome_ == Outcome::Rejected) {
            const std::string reason =
                rejection_ ? *rejection_ : fmt::format("status {}", last_ ? last_->status.value_or("?") : "?");
            return std::unexpected(OrderFailure{
                .kind = FailureKind::BrokerRejected,
                .message = cancelling_ ? fmt::format("Cancel of order {} rejected: {}", id, reason)
                                       : fmt::format("Order {} rejected: {}", id, reason),
                .error = std::nullopt});
        }
        if (cancelling_ && outcome_ == Outcome::Filled)
            return std::unexpected(OrderFailure{.kind = FailureKind::BrokerRejected,
                                                .message = fmt::format("Order {} filled before it could be cancelled", id),
                                                .error = std::nullopt});
        std::string line = outcome_line(id, outcome_, last_);
        return OrderResult{.order_id = std::move(id), .outcome = outcome_, .message = std::move(line),
                           .broker_order = std::move(last_), .acknowledged = acknowledged_};
    }

private:
    const PlacedOrder& placed_;
    const bool cancelling_;
    Outcome outcome_;
    std::optional<Order> last_;
    std::optional<std::string> rejection_;
    bool id_used_before_ = false;
    std::optional<Clock::time_point> burst_end_;
    std::optional<std::chrono::system_clock::time_point> acknowledged_;
};

}  // namespace

std::expected<OrderResult, OrderFailure> follow_order(Receiver<BrokerEvent>& events, const SentOrder& sent,
                                                      std::chrono::milliseconds wait,
                                                      const StopRequested& stop_requested) {
    const auto deadline = Clock::now() + wait;
    const WaitOptions options{.stop_requested = stop_requested};
    Follow follow(sent);
    std::string ended;
    while (!follow.settled()) {
        // A working or accepted order's burst may run past the deadline: it has been confirmed.
        if (!follow.in_burst() && Clock::now() >= deadline) {
            ended = fmt::format("the broker did not confirm it within {} s",
                                std::chrono::duration_cast<std::chrono::seconds>(wait).count());
            break;
        }
        NextEvent next = wait_for_event(events, follow.wait_until(deadline), options);
        if (next.end == WaitEnd::Event) {
            follow.take(*next.event);
        } else if (next.end == WaitEnd::Stopped) {
            ended = "interrupted before the broker confirmed it";
            break;
        } else if (next.end == WaitEnd::Disconnected) {
            ended = "the broker's event stream ended before it confirmed the order";
            break;
        }
    }
    if (!follow.settled()) return std::unexpected(state_unknown(ended));
    return std::move(follow).result();
}

}  // namespace quennet::trading
