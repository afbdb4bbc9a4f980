#pragma once

#include <memory>

#include "command.hpp"
#include "reports.hpp"

namespace quennet::cli {

// status, positions, orders, accounts: the report of the connect snapshot; the first three take
// --watch and then follow the account (see run_watch).
[[nodiscard]] std::unique_ptr<Command> make_report_command(Report report);

}  // namespace quennet::cli
