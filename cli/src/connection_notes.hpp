#pragma once

// How the views that follow the broker tell a lost connection: a line under the report (or among
// the quote lines), a JSON Lines document of its own, and the failure once the time allowed for
// getting it back is up.

#include <chrono>
#include <string>

#include "broker/live_connection.hpp"

namespace CLI {
class App;
}

namespace quennet::cli {

// The default of --reconnect-for, in seconds.
inline constexpr unsigned kDefaultReconnectSeconds = 30;

// Adds --reconnect-for SECONDS (how long a watch tries a lost connection again) to a subcommand.
void add_reconnect_option(CLI::App& subcommand, unsigned& seconds);

// "\n! Connection lost: {reason}. Trying to reconnect for up to {N} s...\n", the text under a report.
[[nodiscard]] std::string lost_note(const std::string& reason, std::chrono::milliseconds reconnect_for);

// "! Connection restored.\n", the line among quote lines once the connection is back.
[[nodiscard]] std::string restored_note();

// The connection document of `command`, on one line with its newline:
// {"schema_version":..,"command":..,"connection":{"state":"lost","reason":..,"reconnect_for":N}}, or
// with `lost` false the state "restored" and the other two members null.
[[nodiscard]] std::string connection_document(const char* command, bool lost, const std::string& reason,
                                              std::chrono::milliseconds reconnect_for);

// The failure's text of a connection lost for good: "Connection lost: {reason}." when it was not
// tried again, else "Connection lost: {reason}. No connection within {N} s: {last error}".
[[nodiscard]] std::string lost_for_good(const LiveNext& failed, std::chrono::milliseconds reconnect_for);

}  // namespace quennet::cli
