#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "broker/connection.hpp"
#include "command.hpp"
#include "output.hpp"

namespace quennet::cli {

struct QuoteOptions {
    // How long each symbol has to bring its first quote.
    std::chrono::milliseconds first_quote_wait{std::chrono::seconds(10)};
    // Keep printing every update until Ctrl+C or until the connection is lost for good.
    bool watch = false;
    // While watching: how long a lost connection is tried again (zero: a loss ends the watch), and
    // the pause between two attempts.
    std::chrono::milliseconds reconnect_for{0};
    std::chrono::milliseconds retry_pause{1000};
};

// quote SYMBOL...: the first quote of each symbol, or with `watch` every update, one line (or one
// JSON document) per update. Returns the exit status.
int run_quote(Connection& connection, const std::vector<std::string>& symbols, Output& output,
              const QuoteOptions& options = {});

// quote SYMBOL... [--watch]
[[nodiscard]] std::unique_ptr<Command> make_quote_command();

}  // namespace quennet::cli
