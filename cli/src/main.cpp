// quennet-cli: connect to one brokerage account, run one command, exit.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "command.hpp"
#include "config/config_store.hpp"
#include "dxtrade/connect.hpp"
#include "ibkr/connect.hpp"
#include "journal_command.hpp"
#include "platform/console.hpp"
#include "platform/file_text.hpp"
#include "platform/terminal.hpp"
#include "probe.hpp"
#include "progress.hpp"
#include "quote.hpp"
#include "report_command.hpp"
#include "search.hpp"
#include "trade_command.hpp"

namespace {

using quennet::cli::Command;
using quennet::cli::Failure;
using quennet::cli::Output;
using quennet::cli::Report;
using quennet::cli::TradeAction;

constexpr const char* kProgram = "quennet-cli";
constexpr const char* kAbout = "Ostrova Trader CLI";
constexpr const char* kVersion = "0.9.119 (a5539283)";

// One subcommand: its name, help and example, the text its help shows above the example (if any),
// and the function that makes it.
struct CommandEntry {
    const char* name;
    const char* help;
    const char* example;
    const char* footer;
    std::unique_ptr<Command> (*make)();
};

constexpr CommandEntry kCommands[] = {
    {"status", "Connect and show account status", "quennet-cli status --json", nullptr,
     [] { return quennet::cli::make_report_command(Report::Status); }},
    {"positions", "Connect and show open positions", "quennet-cli -c config.toml positions", nullptr,
     [] { return quennet::cli::make_report_command(Report::Positions); }},
    {"orders", "Connect and show pending orders", "quennet-cli orders --json", nullptr,
     [] { return quennet::cli::make_report_command(Report::Orders); }},
    {"accounts", "Show accounts", "quennet-cli accounts", nullptr,
     [] { return quennet::cli::make_report_command(Report::Accounts); }},
    {"probe-history", "Probe trade journal and trade history endpoints (dumps raw JSON)",
     "quennet-cli probe-history > orders.txt", nullptr, quennet::cli::make_probe_command},
    {"search", "Search the broker's symbols", "quennet-cli search micro", nullptr, quennet::cli::make_search_command},
    {"quote", "Show the current quote of one or more symbols", "quennet-cli quote AAPL MSFT --watch", nullptr,
     quennet::cli::make_quote_command},
    {"buy", "Preview a buy order; send it with --submit",
     "quennet-cli buy AAPL 10 --limit 189.50\n  quennet-cli buy AAPL 10 --limit 189.50 --submit",
     quennet::cli::kTradeStatuses, [] { return quennet::cli::make_trade_command(TradeAction::Buy); }},
    {"sell", "Preview a sell order; send it with --submit", "quennet-cli sell AAPL 10 --submit",
     quennet::cli::kTradeStatuses, [] { return quennet::cli::make_trade_command(TradeAction::Sell); }},
    {"cancel", "Preview cancelling an open order; cancel it with --submit", "quennet-cli cancel 700001 --submit",
     quennet::cli::kTradeStatuses, [] { return quennet::cli::make_trade_command(TradeAction::Cancel); }},
    {"close", "Preview closing a position (or half of it); close it with --submit",
     "quennet-cli close AAPL --half --submit", quennet::cli::kTradeStatuses,
     [] { return quennet::cli::make_trade_command(TradeAction::Close); }},
    {"journal", "Show the order journal: every order sent, newest first",
     "quennet-cli journal --last 20\n  quennet-cli journal --since 2026-12-01 --csv > orders.csv", nullptr,
     quennet::cli::make_journal_command},
};

std::string root_help(CLI::App& app) {
    return app.get_formatter()->make_help(&app, kProgram, CLI::AppFormatMode::Normal);
}

std::string usage(CLI::App& app) { return CLI::Formatter().make_usage(&app, kProgram); }

// Help or version text on standard output, as a report is written: a write that fails ends with
// status 1 and the output failure (a reader that has gone, quietly with 0).
int print_text(const std::string& text, bool json) {
    Output output(json);
    output.out() << text;
    return output.finish(0);
}

// Whether the raw arguments ask for JSON, known before they are parsed (a usage error then
// ends with the error object too).
bool asks_for_json(const std::vector<std::string>& arguments) {
    return std::find(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end(), "--json") != arguments.end();
}

quennet::Result<quennet::Connection> connect(const quennet::Config& config) {
    // What the DXtrade connect waits for, shown while standard error is a terminal.
    quennet::cli::ProgressLine progress(std::cerr,
                                        quennet::platform::enable_ansi_sequences(quennet::platform::StdStream::Error));
    quennet::dxtrade::DxTradeOptions dxtrade_options;
    if (progress.enabled()) dxtrade_options.progress = [&progress](std::string_view step) { progress.show(step); };
    auto connection = config.broker.broker_type == quennet::BrokerType::ibkr
                          ? quennet::ibkr::connect(config)
                          : quennet::dxtrade::connect(config, dxtrade_options);
    progress.clear();
    return connection;
}

// Reads the configuration, connects and runs the command. Returns the exit status.
// `client_id`: the command line's --client-id, which stands in for the configuration's for this run.
int run_command(Command& command, const std::string& config_path, std::optional<std::int32_t> client_id,
                Output& output) {
    std::optional<std::filesystem::path> path;
    if (!config_path.empty()) path = quennet::platform::path_from_utf8(config_path);
    if (!command.needs_connection()) return command.run_without_connection(path, output);
    auto config = quennet::load_config(path);
    if (!config) {
        return output.fail(Failure::Config, fmt::format("Error loading config: {}", config.error().display()));
    }
    if (client_id) config->broker.client_id = *client_id;

    output.notes() << fmt::format("Connecting to {}...\n", config->broker.base_url) << std::flush;
    // Nobody would see the report: stop before connecting (finish() tells a closed pipe from a failure).
    if (output.broken()) return 1;
    auto connection = connect(*config);
    if (!connection) {
        const int status = output.fail(quennet::cli::connect_failure(connection.error()),
                                       fmt::format("Connection failed: {}", connection.error().display()));
        // What to do about it, on a line of its own (the JSON error object stays the last line).
        if (const auto& advice = connection.error().advice(); advice && !output.json()) {
            std::cerr << *advice << "\n" << std::flush;
        }
        return status;
    }
    quennet::cli::CommandContext context{
        .config = *config, .connection = *connection, .output = output, .config_path = path};
    return command.run(context);
}

int run(std::vector<std::string> arguments) {
    CLI::App app{kAbout, kProgram};
    app.set_version_flag("-V,--version", kVersion);
    app.require_subcommand(0, 1);
    // The global options are also taken after the subcommand.
    app.fallthrough();

    std::string config_path;
    bool json_flag = false;
    app.add_option("-c,--config", config_path, "Path to config file")->option_text("CONFIG");
    app.add_flag("--json", json_flag, "Print one JSON document on standard output (errors as JSON on standard error)");
    std::optional<std::int32_t> client_id;
    app.add_option("--client-id", client_id, "Interactive Brokers API client id for this run (instead of client_id)")
        ->option_text("N");

    std::vector<std::pair<CLI::App*, std::unique_ptr<Command>>> commands;
    for (const auto& entry : kCommands) {
        CLI::App* sub = app.add_subcommand(entry.name, entry.help);
        if (entry.footer != nullptr) {
            sub->footer(fmt::format("{}\n\nExample:\n  {}", entry.footer, entry.example));
        } else {
            sub->footer(fmt::format("Example:\n  {}", entry.example));
        }
        auto command = entry.make();
        command->add_options(*sub);
        commands.emplace_back(sub, std::move(command));
    }
    CLI::App* help = app.add_subcommand("help", "Print this message or the help of the given subcommand(s)");
    std::vector<std::string> help_topic;
    help->add_option("command", help_topic, "Subcommand whose help to show");

    if (arguments.size() <= 1) {
        std::cerr << root_help(app);
        return quennet::cli::exit_status(Failure::Usage);
    }
    const bool json = asks_for_json(arguments);
    auto usage_failure = [&](const std::string& what, const std::string& shown) {
        return quennet::cli::report_usage_failure(std::cerr, json, what, shown);
    };
    try {
        // CLI11 takes a vector of arguments last first, without the program name.
        arguments.erase(arguments.begin());
        std::reverse(arguments.begin(), arguments.end());
        app.parse(std::move(arguments));
    } catch (const CLI::CallForHelp&) {
        CLI::App* target = &app;
        for (const auto& [sub, command] : commands)
            if (sub->parsed()) target = sub;
        return print_text(target == &app ? root_help(app) : target->help(kProgram), json);
    } catch (const CLI::CallForVersion& e) {
        return print_text(std::string(e.what()) + "\n", json);
    } catch (const CLI::ParseError& e) {
        return usage_failure(e.what(), fmt::format("error: {}\n\n{}\nFor more information, try '--help'.\n", e.what(),
                                                   usage(app)));
    }

    if (help->parsed()) {
        if (help_topic.empty()) return print_text(root_help(app), json);
        for (const auto& [sub, command] : commands) {
            if (sub->get_name() == help_topic.front()) return print_text(sub->help(kProgram), json);
        }
        const std::string what = fmt::format("unrecognized subcommand '{}'", help_topic.front());
        return usage_failure(what, fmt::format("error: {}\n\n{}\n", what, usage(app)));
    }

    Command* command = nullptr;
    for (const auto& [sub, entry] : commands)
        if (sub->parsed()) command = entry.get();
    if (command == nullptr) {
        return usage_failure("a subcommand is required", "error: a subcommand is required\n\n" + root_help(app));
    }
    if (auto problem = command->check(json_flag)) {
        return usage_failure(*problem, fmt::format("error: {}\n\n{}\n", *problem, usage(app)));
    }

    Output output(json_flag);
    return output.finish(run_command(*command, config_path, client_id, output));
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
