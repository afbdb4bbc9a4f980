#pragma once

// What an order-entry call asks a broker to send, and what it learns from sending it.

#include <optional>
#include <string>
#include <string_view>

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
};

}  // namespace quennet
