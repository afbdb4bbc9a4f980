// quennet-cli: connect to one brokerage account, run one command, exit.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "config/config_store.hpp"
#include "dxtrade/connect.hpp"
#include "ibkr/connect.hpp"
#include "platform/console.hpp"
#include "platform/file_text.hpp"
#include "platform/terminal.hpp"
#include "probe.hpp"
#include "progress.hpp"
#include "reports.hpp"
#include "watch.hpp"

namespace {

constexpr const char* kProgram = "quennet-cli";
constexpr const char* kAbout = "Ostrova Trader CLI";
constexpr const char* kVersion = "0.9.119 (a5539283)";
constexpr int kUsageError = 2;

enum class Command { Status, Positions, Orders, Accounts, ProbeHistory };

struct CommandSpec {
    Command command;
    const char* name;
    const char* help;
};

constexpr CommandSpec kCommands[] = {
    {Command::Status, "status", "Connect and show account status"},
    {Command::Positions, "positions", "Connect and show open positions"},
    {Command::Orders, "orders", "Connect and show pending orders"},
    {Command::Accounts, "accounts", "Show accounts"},
    {Command::ProbeHistory, "probe-history",
     "Probe trade journal and trade history endpoints (dumps raw JSON)"},
};

std::string root_help(CLI::App& app) {
    return app.get_formatter()->make_help(&app, kProgram, CLI::AppFormatMode::Normal);
}

int run(std::vector<std::string> arguments) {
    CLI::App app{kAbout, kProgram};
    app.set_version_flag("-V,--version", kVersion);
    app.require_subcommand(0, 1);

    std::string config_path;
    app.add_option("-c,--config", config_path, "Path to config file")->option_text("CONFIG");

    std::vector<std::pair<CLI::App*, Command>> subcommands;
    for (const auto& spec : kCommands) subcommands.emplace_back(app.add_subcommand(spec.name, spec.help), spec.command);
    // --watch: status, positions and orders follow the event stream (cli/src/watch.hpp).
    bool watch = false;
    for (const auto& [sub, cmd] : subcommands)
        if (cmd == Command::Status || cmd == Command::Positions || cmd == Command::Orders)
            sub->add_flag("--watch", watch, "Keep the report open and redraw it when it changes, until Ctrl+C");
    CLI::App* help = app.add_subcommand("help", "Print this message or the help of the given subcommand(s)");
    std::vector<std::string> help_topic;
    help->add_option("command", help_topic, "Subcommand whose help to show");

    if (arguments.size() <= 1) {
        std::cerr << root_help(app);
        return kUsageError;
    }
    try {
        // CLI11 takes a vector of arguments last first, without the program name.
        arguments.erase(arguments.begin());
        std::reverse(arguments.begin(), arguments.end());
        app.parse(std::move(arguments));
    } catch (const CLI::CallForHelp&) {
        CLI::App* target = &app;
        for (const auto& [sub, cmd] : subcommands)
            if (sub->parsed()) target = sub;
        std::cout << (target == &app ? root_help(app) : target->help(kProgram));
        return 0;
    } catch (const CLI::CallForVersion& e) {
        std::cout << e.what() << "\n";
        return 0;
    } catch (const CLI::ParseError& e) {
        std::cerr << "error: " << e.what() << "\n\n" << CLI::Formatter().make_usage(&app, kProgram) << "\n";
        std::cerr << "For more information, try '--help'.\n";
        return kUsageError;
    }

    if (help->parsed()) {
        if (help_topic.empty()) {
            std::cout << root_help(app);
            return 0;
        }
        for (const auto& [sub, cmd] : subcommands) {
            if (sub->get_name() == help_topic.front()) {
                std::cout << sub->help(kProgram);
                return 0;
            }
        }
        std::cerr << "error: unrecognized subcommand '" << help_topic.front() << "'\n\n"
                  << CLI::Formatter().make_usage(&app, kProgram) << "\n";
        return kUsageError;
    }

    std::optional<Command> command;
    for (const auto& [sub, cmd] : subcommands)
        if (sub->parsed()) command = cmd;
    if (!command) {
        std::cerr << "error: a subcommand is required\n\n" << root_help(app);
        return kUsageError;
    }

    std::optional<std::filesystem::path> path;
    if (!config_path.empty()) path = quennet::platform::path_from_utf8(config_path);
    auto config = quennet::load_config(path);
    if (!config) {
        std::cerr << fmt::format("Error loading config: {}\n", config.error().display());
        return 1;
    }

    std::cout << fmt::format("Connecting to {}...\n", config->broker.base_url) << std::flush;
    // What the DXtrade connect waits for, shown on a terminal only (cli/src/progress.hpp).
    quennet::cli::ProgressLine progress(std::cerr,
                                        quennet::platform::enable_ansi_sequences(quennet::platform::StdStream::Error));
    quennet::dxtrade::DxTradeOptions dxtrade_options;
    if (progress.enabled()) dxtrade_options.progress = [&progress](std::string_view step) { progress.show(step); };
    auto connection = config->broker.broker_type == quennet::BrokerType::ibkr
                          ? quennet::ibkr::connect(*config)
                          : quennet::dxtrade::connect(*config, dxtrade_options);
    progress.clear();
    if (!connection) {
        std::cerr << fmt::format("Connection failed: {}\n", connection.error().display());
        return 1;
    }

    if (watch) {
        auto print = *command == Command::Status      ? quennet::cli::print_status
                     : *command == Command::Positions ? quennet::cli::print_positions
                                                      : quennet::cli::print_orders;
        return quennet::cli::run_watch(*connection, quennet::cli::text_renderer(print),
                                       quennet::cli::watch_options(*config, false), std::cout, std::cerr);
    }
    switch (*command) {
        case Command::Status: quennet::cli::print_status(std::cout, connection->state); break;
        case Command::Positions: quennet::cli::print_positions(std::cout, connection->state); break;
        case Command::Orders: quennet::cli::print_orders(std::cout, connection->state); break;
        case Command::Accounts: quennet::cli::print_accounts(std::cout, connection->state); break;
        case Command::ProbeHistory: return quennet::cli::run_probe(*connection, std::cout, std::cerr);
    }
    std::cout.flush();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    quennet::platform::set_up_console();
    try {
        return run(quennet::platform::utf8_arguments(argc, argv));
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << "\n";
        return 1;
    }
}
