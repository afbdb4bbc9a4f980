#pragma once

#include <cstdint>

#include "broker/connection.hpp"
#include "broker/core_error.hpp"
#include "config/config.hpp"
#include "ibkr/options.hpp"

namespace quennet::ibkr {

// Connects to TWS / IB Gateway, reads the account and returns the snapshot.
[[nodiscard]] Result<Connection> connect(const Config& config);

// The same with other waits and time-outs (tests shorten them).
[[nodiscard]] Result<Connection> connect(const Config& config, const IbkrOptions& options);

// The connect sequence with this client id as it is, the connect counter left alone: what a
// reconnection of a connection made by connect() does.
[[nodiscard]] Result<Connection> connect_as(const Config& config, const IbkrOptions& options, std::int32_t client_id);

// How many connect attempts this process has made so far (the process-wide connect counter).
[[nodiscard]] int connect_attempts();

}  // namespace quennet::ibkr
