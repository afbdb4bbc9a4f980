#pragma once

// What a front end shows of an account while it follows the broker: the connect snapshot with every
// later event folded in, by the rules that keep it true where the account-state store's own rules
// would not.

#include <chrono>
#include <string>
#include <unordered_map>
#include <vector>

#include "broker/connection.hpp"
#include "state/account_state.hpp"
#include "state/broker_event.hpp"

namespace quennet {

class AccountView {
public:
    // `order_events`: how the connection's Orders events are to be read. With Changes they are
    // merged into the list by order id, and orders that reach a final status leave it, instead of
    // replacing the list. `failures`: snapshot reads that failed while connecting; shown until read
    // again.
    AccountView(AccountState state, OrderEvents order_events, std::vector<ReadFailure> failures = {});

    // The view of a connection's snapshot, which it takes over (state and failed reads).
    [[nodiscard]] static AccountView of(Connection& connection);

    // Folds one event into the view. A ReadFailed event is shown, and the list its read sends
    // regardless (an empty one) is skipped, so the view keeps what was read last.
    void apply(BrokerEvent event);

    // Replaces the current account's orders with a read of every open order (OrderRereads) asked
    // for at `asked_at`. An order whose Orders event was folded in since then keeps what that
    // event said (it is newer than the read): it stays, changed, or gone as the event left it.
    void apply_reread(std::vector<Order> orders, std::chrono::steady_clock::time_point asked_at);

    [[nodiscard]] const AccountState& state() const { return state_; }
    // The reads whose last attempt failed, in the order they failed first.
    [[nodiscard]] const std::vector<ReadFailure>& failures() const { return failures_; }

private:
    void merge_orders(event::Orders&& event);
    // True when the read's list is to be skipped; a successful read clears its failure.
    bool after_read(const std::string& read);

    AccountState state_;
    OrderEvents order_events_;
    std::vector<ReadFailure> failures_;
    std::vector<std::string> skip_next_;  // reads whose next list stands in for a failed read
    // When each order id's last Orders event was folded in (merged changes only).
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> changed_at_;
};

}  // namespace quennet
