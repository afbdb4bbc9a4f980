#pragma once

#include "broker/connection.hpp"
#include "broker/core_error.hpp"
#include "config/config.hpp"
#include "ibkr/options.hpp"

namespace quennet::ibkr {

// Connects to TWS / IB Gateway, reads the account and returns the snapshot.
[[nodiscard]] Result<Connection> connect(const Config& config);

// The same with other waits and time-outs (tests shorten them).
[[nodiscard]] Result<Connection> connect(const Config& config, const IbkrOptions& options);

// How many connect attempts this process has made so far (the process-wide connect counter).
[[nodiscard]] int connect_attempts();

}  // namespace quennet::ibkr
