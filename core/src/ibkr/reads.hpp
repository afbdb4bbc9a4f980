#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "model/account_metrics.hpp"
#include "model/order.hpp"
#include "model/position.hpp"
#include "tws/client.hpp"

namespace quennet::ibkr {

// The positions of one account (size 0 left out), in arrival order. Never fails: when the
// request cannot be made it writes "[ibkr] failed to fetch positions: ..." and returns nothing.
[[nodiscard]] std::vector<Position> read_positions(const tws::Client& client, std::string_view account);

// Every open order the gateway reports, for every account, in arrival order. Never fails.
[[nodiscard]] std::vector<Order> read_open_orders(const tws::Client& client);

// The account summary of one account as metrics; nullopt when nothing usable arrived.
[[nodiscard]] std::optional<AccountMetrics> read_account_summary(const tws::Client& client, std::string_view account);

}  // namespace quennet::ibkr
