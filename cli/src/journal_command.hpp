#pragma once

// quennet-cli journal: the order journal's rows, newest first, as a table, a JSON document or CSV.
// It reads the file only; with --check it connects first and decides the rows whose fate is open.

#include <memory>

#include "command.hpp"

namespace quennet::cli {

[[nodiscard]] std::unique_ptr<Command> make_journal_command();

}  // namespace quennet::cli
