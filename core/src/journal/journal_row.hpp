#pragma once

// One order, cancel or close the program sent, as the journal keeps it: what was asked, where it
// came from, and what became of it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quennet::journal {

// What became of a journaled request. Pending: written, its fate not yet known to the writer;
// Unknown: the writer could not tell (the request may have been placed).
enum class Outcome { Pending, NotSent, Rejected, Working, Accepted, Filled, Cancelled, Unknown };

// "pending", "not_sent", "rejected", "working", "accepted", "filled", "cancelled", "unknown".
[[nodiscard]] std::string_view outcome_text(Outcome outcome);
[[nodiscard]] std::optional<Outcome> outcome_from_text(std::string_view text);
// Whether the outcome still waits to be decided at the broker.
[[nodiscard]] inline bool is_open(Outcome outcome) { return outcome == Outcome::Pending || outcome == Outcome::Unknown; }

// What is written before the request leaves.
struct Entry {
    std::int64_t decided_us = 0;  // when the order was decided on: microseconds since 1970 (UTC)
    std::string broker;           // "dxtrade" or "ibkr"
    std::string account;
    std::string action;  // "buy", "sell", "close" or "cancel"
    std::string symbol;
    std::string side;  // "BUY" / "SELL"; empty for a cancel
    std::string type;  // "MARKET" / "LIMIT"; empty for a cancel
    std::optional<double> quantity;
    std::optional<double> limit_price;
    std::string time_in_force;
    std::optional<std::string> request_id;  // the request's own id, where the broker has one
    std::optional<std::string> order_id;    // the id reserved for the order; a cancel's: the order it cancels
    std::string source;                     // "cli", or "tui" and the key chord ("tui Alt+1")
    std::int64_t process_id = 0;            // the writer, so that its own pending rows are left to it
};

struct Row : Entry {
    std::int64_t id = 0;
    std::optional<std::string> order_ref;  // the reference the order carries at the broker, where it has one
    Outcome outcome = Outcome::Pending;
    std::optional<std::string> reason;           // a rejection's or an unknown state's reason
    std::optional<std::string> broker_order_id;  // the id the broker knows the order by
    std::optional<double> filled_quantity;
    std::optional<double> fill_price;
    std::optional<std::int64_t> wire_us;  // when the request was written to the connection
    std::optional<std::int64_t> ack_us;   // when the broker's stream first told of the order
};

// What becomes known of a row after it was written; absent members leave the row's own.
struct Update {
    std::optional<Outcome> outcome;
    std::optional<std::string> reason;
    std::optional<std::string> broker_order_id;
    std::optional<double> filled_quantity;
    std::optional<double> fill_price;
    std::optional<std::int64_t> wire_us;
    std::optional<std::int64_t> ack_us;
};

}  // namespace quennet::journal
