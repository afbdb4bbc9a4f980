#pragma once

// What the order steps write to the journal, and how the journal's open rows (written, but their
// fate never learned: a process killed, a stream that went silent) are decided at the broker.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "broker/connection.hpp"
#include "journal/journal.hpp"
#include "trading/confirmation.hpp"
#include "trading/order_failure.hpp"
#include "trading/outcome.hpp"

namespace quennet::trading {

struct OrderPlan;
struct ReadyOrder;

// The row written before `ready` leaves, with the ids reserved for it.
[[nodiscard]] journal::Entry journal_entry(std::string_view broker, const ReadyOrder& ready,
                                           const std::optional<std::string>& order_id);

// The journal's outcome of an order step's outcome, or of a failure's kind.
[[nodiscard]] journal::Outcome journal_outcome(Outcome outcome);
[[nodiscard]] journal::Outcome journal_outcome(FailureKind failure);

// What a confirmation tells the journal: the outcome, the broker's id, the fill and when it was
// acknowledged.
[[nodiscard]] journal::Update journal_update(const OrderResult& result);

// Decides the open rows of `account` at `broker_name` by what the broker knows now (Broker::
// look_up_orders over the connection's snapshot), writes what was found and returns one line for
// each row: "Order sent at 14:03:07 (BUY 10 AAPL) whose state was unknown is working at the
// broker as 700001.", "... was not placed." (only where the broker's answer is complete), or
// "... is still of unknown state: check quennet-cli orders.". Rows that a running process of
// the journal's other writers still has pending are left to it. Makes no request when there is
// no open row.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> decide_open_rows(journal::Journal& journal,
                                                                                    Connection& connection,
                                                                                    const std::string& account);

}  // namespace quennet::trading
