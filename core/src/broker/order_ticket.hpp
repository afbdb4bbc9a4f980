#pragma once

// What an order-entry call asks a broker to send, and what it learns from sending it.

#include <chrono>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

#include "model/order.hpp"

namespace quennet {

// One single-leg order. The views must outlive the call that takes the ticket.
struct OrderTicket {
    std::string_view symbol;
    std::string_view side;        // "BUY" or "SELL"
    std::string_view order_type;  // "MARKET", "LIMIT", ...
    double quantity = 0;
    std::optional<double> limit_price;
    std::string_view time_in_force;  // "DAY", "GTC", "IOC", ...
    std::optional<std::string_view> position_effect;
    std::optional<std::string_view> instrument_id;
    // The request id to send; a fresh one is drawn when absent (brokers without one ignore it).
    std::optional<std::string_view> request_id;
    // The order id reserved for it (Broker::reserve_order_id) and the reference it carries at the
    // broker; absent: the broker takes its next id and its own reference.
    std::optional<std::string_view> order_id;
    std::optional<std::string_view> order_ref;
};

// The ids a close of a whole position is sent under, reserved before it leaves.
struct CloseIds {
    std::optional<std::string_view> request_id;
    std::optional<std::string_view> order_id;
    std::optional<std::string_view> order_ref;
};

// The answer of a platform's own check of an order (its prospective metrics), and the request id
// it was checked under, which the order itself then carries.
struct OrderCheck {
    std::string answer;
    std::string request_id;
};

// An order, cancel or close request that left, and what identifies the order it made.
struct PlacedOrder {
    std::string answer;                   // the broker's answer text
    std::optional<std::string> order_id;  // the order id the broker named, when it named one
    std::string request_id;               // the request id sent; empty for brokers without one
    // A status the broker already reported for the order while answering (a cancel that waits for
    // the gateway's "Cancelled"), in the order record's form ("CANCELLED").
    std::optional<std::string> status;
    // When the request was written to the connection, where the broker's client can tell.
    std::optional<std::chrono::system_clock::time_point> on_wire;
};

// What the broker says now of an account's orders: its open orders and, where it keeps them, those
// that ended today. `complete`: an order that is in neither was never placed (the broker's answer
// has an end); otherwise a missing order proves nothing.
struct OrderLookup {
    std::vector<Order> orders;
    bool complete = false;
};

}  // namespace quennet
