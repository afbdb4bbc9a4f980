#pragma once

#include "broker/connection.hpp"
#include "broker/core_error.hpp"
#include "config/config.hpp"
#include "config/config_store.hpp"
#include "dxtrade/options.hpp"

namespace quennet::dxtrade {

// Logs in, opens the platform stream, selects the account and returns the snapshot.
[[nodiscard]] Result<Connection> connect(const Config& config);

// The same with other waits and time-outs (tests shorten them).
[[nodiscard]] Result<Connection> connect(const Config& config, const DxTradeOptions& options);

// The connect sequence after the credentials have been read from the credential store.
[[nodiscard]] Result<Connection> connect_with_credentials(const Config& config, const Credentials& credentials,
                                                          const DxTradeOptions& options);

}  // namespace quennet::dxtrade
