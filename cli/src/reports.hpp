#pragma once

#include <ostream>

#include "state/account_state.hpp"

namespace quennet::cli {

void print_status(std::ostream& out, const AccountState& state);
void print_positions(std::ostream& out, const AccountState& state);
void print_orders(std::ostream& out, const AccountState& state);
void print_accounts(std::ostream& out, const AccountState& state);

}  // namespace quennet::cli
