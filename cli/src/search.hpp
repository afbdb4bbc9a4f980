#pragma once

#include <string>

#include "broker/connection.hpp"
#include "output.hpp"

namespace quennet::cli {

// search TEXT: the broker's symbol matches as a table or one JSON document. Returns the exit status.
int run_search(Connection& connection, const std::string& text, Output& output);

}  // namespace quennet::cli
