#pragma once

// A small account for tests of what follows the broker: account A1 with an AAPL position and two
// open orders, and the events that change it.
#include <string>
#include <utility>
#include <vector>

#include "state/account_state.hpp"
#include "state/broker_event.hpp"

namespace quennet::testing {

inline Order order(std::string id, std::string status, double quantity = 1) {
    Order o;
    o.order_id = std::move(id);
    o.instrument = "AAPL";
    o.status = std::move(status);
    o.quantity = quantity;
    return o;
}

inline Position position(std::string symbol, double quantity) {
    Position p;
    p.symbol = std::move(symbol);
    p.quantity = quantity;
    return p;
}

// Account A1: 10 AAPL, order 1 WORKING and order 2 PENDING.
inline AccountState snapshot() {
    AccountState s;
    s.current_account = Account{.id = "A1"};
    s.accounts = {*s.current_account};
    s.positions = {position("AAPL", 10)};
    s.orders = {order("1", "WORKING"), order("2", "PENDING")};
    return s;
}

inline event::Orders orders_event(std::vector<Order> orders, std::string account = "A1") {
    return event::Orders{.account_id = std::move(account), .orders = std::move(orders)};
}

inline event::Positions positions_event(std::vector<Position> positions, std::string account = "A1") {
    return event::Positions{.account_id = std::move(account), .positions = std::move(positions)};
}

}  // namespace quennet::testing
