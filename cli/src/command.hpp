#pragma once

// One subcommand of quennet-cli: its own options, what it checks before anything connects, and how
// it runs on a connection. The table of commands (main.cpp) holds one entry per command, each made
// by a function in the command's own file.

#include <filesystem>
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
    // The configuration file given with -c; none: the default one.
    const std::optional<std::filesystem::path>& config_path;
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

    // Whether the command runs on a connection; one that does not runs without a configuration.
    [[nodiscard]] virtual bool needs_connection() const { return true; }

    // Runs the command. Returns the exit status.
    [[nodiscard]] virtual int run(CommandContext& context) = 0;

    // Runs a command that needs no connection. `config_path`: the configuration file given with
    // -c (none: the default one), by whose folder the command finds its files.
    [[nodiscard]] virtual int run_without_connection(const std::optional<std::filesystem::path>& config_path,
                                                     Output& output) {
        (void)config_path;
        (void)output;
        return 1;
    }
};

}  // namespace quennet::cli
