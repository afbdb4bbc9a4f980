#pragma once

#include "broker/connection.hpp"
#include "broker/core_error.hpp"
#include "config/config.hpp"

namespace quennet::dxtrade {

// Logs in, opens the platform stream, selects the account and returns the snapshot.
[[nodiscard]] Result<Connection> connect(const Config& config);

}  // namespace quennet::dxtrade
