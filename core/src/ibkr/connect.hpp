#pragma once

#include "broker/connection.hpp"
#include "broker/core_error.hpp"
#include "config/config.hpp"

namespace quennet::ibkr {

// Connects to TWS / IB Gateway, reads the account and returns the snapshot.
[[nodiscard]] Result<Connection> connect(const Config& config);

}  // namespace quennet::ibkr
