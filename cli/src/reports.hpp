#pragma once

#include <ostream>

#include "broker/connection.hpp"
#include "output.hpp"
#include "state/account_state.hpp"

namespace quennet::cli {

void print_status(std::ostream& out, const AccountState& state);
void print_positions(std::ostream& out, const AccountState& state);
void print_orders(std::ostream& out, const AccountState& state);
void print_accounts(std::ostream& out, const AccountState& state);

// The four reports of the connect snapshot.
enum class Report { Status, Positions, Orders, Accounts };

// The members of `report`'s JSON document, written into the document's object the caller has open.
void report_document(JsonWriter& json, Report report, const AccountState& state);

// The text of `report`.
void print_report(Report report, std::ostream& out, const AccountState& state);

// Prints `report` of the connection's snapshot as text or, in JSON mode, as one document. When
// reads of the snapshot failed, what was read is printed all the same and the failure then names
// each failed read. Returns the exit status.
int run_report(Report report, const Connection& connection, Output& output);

}  // namespace quennet::cli
