#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/account_metrics.hpp"
#include "model/order.hpp"
#include "model/position.hpp"
#include "tws/client.hpp"

namespace quennet::ibkr {

// What one snapshot read got: the records that arrived, and, when the read stopped before the
// gateway's end marker (an error, a reset, no answer in time), why.
template <class T>
struct SnapshotRead {
    T value;
    std::optional<std::string> failure;

    [[nodiscard]] bool failed() const { return failure.has_value(); }
};

// The positions of one account (size 0 left out), in arrival order. When the request cannot be
// made it writes "[ibkr] failed to fetch positions: ..." and reads nothing.
[[nodiscard]] SnapshotRead<std::vector<Position>> read_positions(const tws::Client& client, std::string_view account);

// The same read as the gateway reports it, each position with its whole contract.
[[nodiscard]] SnapshotRead<std::vector<tws::Position>> read_gateway_positions(const tws::Client& client,
                                                                             std::string_view account);

// Every open order the gateway reports, for every account, in arrival order. When the request
// cannot be made it writes "[ibkr] failed to fetch open orders: ..." and reads nothing. `seen`,
// when given, gets each open order as the gateway sent it.
[[nodiscard]] SnapshotRead<std::vector<Order>> read_open_orders(
    const tws::Client& client, const std::function<void(const tws::OpenOrder&)>& seen = {});

// The account summary of one account as metrics; no metrics when nothing usable arrived.
[[nodiscard]] SnapshotRead<std::optional<AccountMetrics>> read_account_summary(const tws::Client& client,
                                                                               std::string_view account);

}  // namespace quennet::ibkr
