#pragma once

#include <string_view>

namespace quennet::ibkr::detail {

// Writes one "[ibkr] ..." line (given without its newline) to standard error in one piece, so
// lines of different threads never mix.
void log_line(std::string_view line);

}  // namespace quennet::ibkr::detail
