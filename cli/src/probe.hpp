#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <ostream>
#include <string>

#include "broker/connection.hpp"
#include "command.hpp"

namespace quennet::cli {

struct ProbeOptions {
    // How long to listen for order events after the history request has returned.
    std::chrono::milliseconds window{std::chrono::seconds(10)};
};

// The day's history range: New York midnight of the current New York date until now.
struct HistoryRange {
    std::int64_t from_ms = 0;
    std::int64_t to_ms = 0;
    std::string midnight_text;  // e.g. "2025-03-14 00:00:00 EDT"
    std::string now_text;       // e.g. "2025-03-14 09:31:05.123456700 -04:00"
};

// Computes the range for the instant `now`; fails with "failed to compute midnight ET" when the
// New York date has no single midnight.
[[nodiscard]] std::expected<HistoryRange, std::string> history_range(std::chrono::system_clock::time_point now);

// The order-history probe. Returns the process exit status.
int run_probe(Connection& connection, std::ostream& out, std::ostream& err, const ProbeOptions& options = {});

// probe-history: takes no options and no --json (it prints the orders' own JSON as they arrive).
[[nodiscard]] std::unique_ptr<Command> make_probe_command();

}  // namespace quennet::cli
