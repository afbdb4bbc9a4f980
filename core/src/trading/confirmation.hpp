#pragma once

// The confirmation follow-up: after a request has left, the broker's event stream tells how the
// order ended. Ours is found by the order id (or chain id) the broker answered with, else by the
// request id it carries; never by its symbol.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "broker/event_channel.hpp"
#include "broker/event_wait.hpp"
#include "broker/order_ticket.hpp"
#include "model/order.hpp"
#include "state/broker_event.hpp"
#include "trading/order_failure.hpp"
#include "trading/order_request.hpp"
#include "trading/outcome.hpp"

namespace quennet::trading {

// A request that left: what it was (a cancel waits for other words than an order) and the
// broker's answer to it.
struct SentOrder {
    OrderAction action = OrderAction::Buy;
    PlacedOrder placed;
    std::optional<std::int64_t> journal_id;  // its row in the session's journal
};

// How a sent order ended, as far as the broker said within the wait.
struct OrderResult {
    std::string order_id;  // the broker's id, else the one the stream's record carries, else "?"
    Outcome outcome = Outcome::Pending;
    std::string message;               // the outcome's line ("Order 700001 filled: 10 at 150.25")
    std::optional<Order> broker_order;  // the last record of the order seen on the stream
    // When the stream first told of the order.
    std::optional<std::chrono::system_clock::time_point> acknowledged;
};

// How long a working or accepted status waits for a fill the broker sends in the same burst.
inline constexpr std::chrono::milliseconds kSameBurst{50};

// Follows `events` for at most `wait` until the broker says how `sent` ended: filled, cancelled,
// rejected, or working / accepted (then kSameBurst more for a fill right behind it). A cancel is
// settled by the order's cancellation (or a fill, which is a failure of the cancel). A rejection
// is a BrokerRejected failure ("Order N rejected: <reason>"); silence until the wait is over, the
// stream's end or a stop request leave the order in an unknown state.
[[nodiscard]] std::expected<OrderResult, OrderFailure> follow_order(Receiver<BrokerEvent>& events,
                                                                    const SentOrder& sent,
                                                                    std::chrono::milliseconds wait,
                                                                    const StopRequested& stop_requested);

}  // namespace quennet::trading
