#pragma once

#include <memory>
#include <string>

#include "broker/connection.hpp"
#include "command.hpp"
#include "output.hpp"

namespace quennet::cli {

// search TEXT: the broker's symbol matches as a table or one JSON document. Returns the exit status.
int run_search(Connection& connection, const std::string& text, Output& output);

[[nodiscard]] std::unique_ptr<Command> make_search_command();

}  // namespace quennet::cli
