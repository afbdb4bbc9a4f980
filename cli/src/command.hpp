#pragma once

// One subcommand of quennet-cli: its own options, what it checks before anything connects, and how
// it runs on a connection. The table of commands (main.cpp) holds one entry per command, each made
// by a function in the command's own file.

#include <memory>
#include <optional>
#include <string>

#include "broker/connection.hpp"
#include "config/config.hpp"
#include "output.hpp"

namespace CLI {
class App;
}

namespace quennet::cli {

// What a command runs with: the configuration, the connection made for it, and the one way to
// print and to fail.
struct CommandContext {
    const Config& config;
    Connection& connection;
    Output& output;
};

class Command {
public:
    virtual ~Command() = default;

    // Adds the command's own arguments and options to its subcommand.
    virtual void add_options(CLI::App& subcommand) = 0;

    // Checks what was given once it is parsed, before the configuration is read: the usage
    // error's text when something is wrong. `json`: whether --json was given.
    [[nodiscard]] virtual std::optional<std::string> check(bool json) {
        (void)json;
        return std::nullopt;
    }

    // Runs the command. Returns the exit status.
    [[nodiscard]] virtual int run(CommandContext& context) = 0;
};

}  // namespace quennet::cli
