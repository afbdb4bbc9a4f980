#pragma once

#include "broker/connection.hpp"

namespace quennet::cli {

// The order-history probe: returns the process exit status.
int run_probe(Connection& connection);

}  // namespace quennet::cli
