#pragma once

// An order in four steps, for every front end: plan (what the request comes to, with every reason
// not to send it), check (the verdict, and the broker's event stream followed from before the
// request leaves), send (the request, once), confirm (the stream's word on how it ended). Each
// step returns data or an OrderFailure; nothing here prints.
//
// Between check and send nothing more is decided: a ReadyOrder holds the order as it will leave,
// with the request id it leaves under, so that a record of it can be written before it goes.

#include <expected>
#include <optional>
#include <string>

#include "broker/connection.hpp"
#include "broker/event_wait.hpp"
#include "config/config.hpp"
#include "trading/confirmation.hpp"
#include "trading/order_failure.hpp"
#include "trading/order_plan.hpp"
#include "trading/order_request.hpp"

namespace quennet::journal {
class Journal;
}

namespace quennet::trading {

// What the steps of one order share.
struct OrderSession {
    Connection& connection;
    AccountConfig account;  // the configured account and allow_live
    OrderLimits limits;
    // The broker's event stream the order follows: opened by the quote wait of a market order
    // where quotes come on it, else by check_order. Its owner ends it (end_event_stream).
    std::optional<EventStream> events;
    // Where every request is written, durably, before it leaves, and its outcome after; none: not
    // journaled. A request that cannot be written is not sent.
    journal::Journal* journal = nullptr;
};

// Plans `request` on the session's snapshot: the account guard (refusing at once when the broker
// named no account), the position to close (with the broker's own check that it can close it) or
// the order to cancel, a market order's quote (waited for at most limits.quote_wait), its value,
// the size guard, and the platform's check of the order where it has one.
[[nodiscard]] std::expected<OrderPlan, OrderFailure> plan_order(OrderSession& session, const OrderRequest& request,
                                                                const StopRequested& stop_requested);

// An order the rules let go, exactly as it will be sent.
struct ReadyOrder {
    const OrderPlan* plan = nullptr;  // outlives the ReadyOrder
    // The request id it goes out under (reserved by the plan, and the platform's check's); empty:
    // the broker has none.
    std::string request_id;
    // The order id reserved for it where the client chooses the id (Interactive Brokers).
    std::optional<std::string> order_id;
    std::string source;  // as the journal names it
    std::chrono::system_clock::time_point decided_at;
};

// The verdict on a plan: refused while it has a refusal (an AccountGuard failure when any is the
// account guard's). Starts following the broker's event stream when the session has none yet, and
// reserves the order id where the client chooses it.
// `request`: the one the plan was made for (where it came from and when it was decided on).
[[nodiscard]] std::expected<ReadyOrder, OrderFailure> check_order(OrderSession& session, const OrderPlan& plan,
                                                                  const OrderRequest& request);

// Sends the order (the whole position's close, the cancel) once, unless a stop was requested.
// First the order id is reserved where the broker has the client choose it, and the request is
// written to the session's journal with its ids; a journal that cannot be written refuses it
// (nothing is sent). A failure after the request may have left is StateUnknown; the broker's
// refusal BrokerRejected ("Rejected: ..."); anything else placed nothing (Connection, "Not sent: ...").
[[nodiscard]] std::expected<SentOrder, OrderFailure> send_order(OrderSession& session, const ReadyOrder& ready,
                                                                const StopRequested& stop_requested);

// Follows the session's event stream for the order's outcome (follow_order, for limits.confirm_wait)
// and writes it to the journal. A state left unknown names the id the platform gave the order,
// where it gave one.
[[nodiscard]] std::expected<OrderResult, OrderFailure> confirm_order(OrderSession& session, const SentOrder& sent,
                                                                     const StopRequested& stop_requested);

}  // namespace quennet::trading
