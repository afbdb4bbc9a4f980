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
#include "quote.hpp"
#include "reports.hpp"
#include "search.hpp"
#include "trade.hpp"
#include "watch.hpp"

namespace {

using quennet::cli::Failure;
using quennet::cli::Output;

constexpr const char* kProgram = "quennet-cli";
constexpr const char* kAbout = "Ostrova Trader CLI";
constexpr const char* kVersion = "0.9.119 (a5539283)";
constexpr int kUsageError = 2;

enum class Command { Status, Positions, Orders, Accounts, ProbeHistory, Search, Quote, Buy, Sell, Cancel, Close };

struct CommandSpec {
    Command command;
    const char* name;
    const char* help;
    const char* example;
};

constexpr CommandSpec kCommands[] = {
    {Command::Status, "status", "Connect and show account status", "quennet-cli status --json"},
    {Command::Positions, "positions", "Connect and show open positions", "quennet-cli -c config.toml positions"},
    {Command::Orders, "orders", "Connect and show pending orders", "quennet-cli orders --json"},
    {Command::Accounts, "accounts", "Show accounts", "quennet-cli accounts"},
    {Command::ProbeHistory, "probe-history", "Probe trade journal and trade history endpoints (dumps raw JSON)",
     "quennet-cli probe-history > orders.txt"},
    {Command::Search, "search", "Search the broker's symbols", "quennet-cli search micro"},
    {Command::Quote, "quote", "Show the current quote of one or more symbols", "quennet-cli quote AAPL MSFT --watch"},
    {Command::Buy, "buy", "Preview a buy order; send it with --submit",
     "quennet-cli buy AAPL 10 --limit 189.50\n  quennet-cli buy AAPL 10 --limit 189.50 --submit"},
    {Command::Sell, "sell", "Preview a sell order; send it with --submit", "quennet-cli sell AAPL 10 --submit"},
    {Command::Cancel, "cancel", "Preview cancelling an open order; cancel it with --submit",
     "quennet-cli cancel 700001 --submit"},
    {Command::Close, "close", "Preview closing a position (or half of it); close it with --submit",
     "quennet-cli close AAPL --half --submit"},
};

// The exit statuses of the order commands, shown in their help.
constexpr const char* kTradeStatuses =
    "Exit status:\n"
    "  0  preview shown, or the order was accepted, is working, filled or cancelled\n"
    "  1  refused or rejected: nothing was placed\n"
    "  2  usage error\n"
    "  3  state unknown: the order may have been placed; check quennet-cli orders before sending it again";

bool is_trade(Command command) {
    return command == Command::Buy || command == Command::Sell || command == Command::Cancel || command == Command::Close;
}

quennet::cli::TradeAction trade_action(Command command) {
    using quennet::cli::TradeAction;
    switch (command) {
        case Command::Sell: return TradeAction::Sell;
        case Command::Cancel: return TradeAction::Cancel;
        case Command::Close: return TradeAction::Close;
        default: return TradeAction::Buy;
    }
}

// What the subcommands take besides the global options. `watch`: keep following the broker after
// the first answer (quote, status, positions and orders).
struct Arguments {
    std::string config_path;
    bool json = false;
    std::string search_text;
    std::vector<std::string> symbols;
    bool watch = false;
    quennet::cli::TradeRequest trade;
};

std::optional<quennet::cli::Report> report_of(Command command) {
    using quennet::cli::Report;
    switch (command) {
        case Command::Status: return Report::Status;
        case Command::Positions: return Report::Positions;
        case Command::Orders: return Report::Orders;
        case Command::Accounts: return Report::Accounts;
        default: return std::nullopt;
    }
}

std::string root_help(CLI::App& app) {
    return app.get_formatter()->make_help(&app, kProgram, CLI::AppFormatMode::Normal);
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

int run_command(Command command, const Arguments& args, Output& output,
                const std::optional<quennet::cli::CheckedTrade>& trade) {
    std::optional<std::filesystem::path> path;
    if (!args.config_path.empty()) path = quennet::platform::path_from_utf8(args.config_path);
    auto config = quennet::load_config(path);
    if (!config) {
        return output.fail(Failure::Config, fmt::format("Error loading config: {}", config.error().display()));
    }

    output.notes() << fmt::format("Connecting to {}...\n", config->broker.base_url) << std::flush;
    // Nobody would see the report: stop before connecting (finish() tells a closed pipe from a failure).
    if (output.broken()) return 1;
    auto connection = connect(*config);
    if (!connection) {
        return output.fail(quennet::cli::connect_failure(connection.error()),
                           fmt::format("Connection failed: {}", connection.error().display()));
    }

    if (auto report = report_of(command)) {
        if (args.watch) {
            return quennet::cli::run_watch(*connection, quennet::cli::report_renderer(*report, args.json),
                                           quennet::cli::watch_options(*config, args.json), output.out(), std::cerr);
        }
        return quennet::cli::run_report(*report, *connection, output);
    }
    switch (command) {
        case Command::ProbeHistory:
            // Each order goes out as it arrives during the probe's listening window.
            output.out() << std::unitbuf;
            return quennet::cli::run_probe(*connection, output.out(), std::cerr);
        case Command::Search: return quennet::cli::run_search(*connection, args.search_text, output);
        case Command::Quote:
            return quennet::cli::run_quote(*connection, args.symbols, output, {.watch = args.watch});
        case Command::Buy:
        case Command::Sell:
        case Command::Cancel:
        case Command::Close: return quennet::cli::run_trade(*connection, *config, *trade, output);
        default: return 0;
    }
}

int run(std::vector<std::string> arguments) {
    CLI::App app{kAbout, kProgram};
    app.set_version_flag("-V,--version", kVersion);
    app.require_subcommand(0, 1);
    // The global options are also taken after the subcommand.
    app.fallthrough();

    Arguments args;
    app.add_option("-c,--config", args.config_path, "Path to config file")->option_text("CONFIG");
    app.add_flag("--json", args.json, "Print one JSON document on standard output (errors as JSON on standard error)");

    std::vector<std::pair<CLI::App*, Command>> subcommands;
    for (const auto& spec : kCommands) {
        CLI::App* sub = app.add_subcommand(spec.name, spec.help);
        if (is_trade(spec.command)) {
            sub->footer(fmt::format("{}\n\nExample:\n  {}", kTradeStatuses, spec.example));
        } else {
            sub->footer(fmt::format("Example:\n  {}", spec.example));
        }
        subcommands.emplace_back(sub, spec.command);
        if (spec.command == Command::Search) {
            sub->add_option("text", args.search_text, "Text the symbols or their descriptions hold")->required();
        } else if (report_of(spec.command) && spec.command != Command::Accounts) {
            sub->add_flag("--watch", args.watch, "Keep the report open and redraw it when it changes, until Ctrl+C");
        } else if (spec.command == Command::Quote) {
            sub->add_option("symbols", args.symbols, "Symbols to quote")->required()->option_text("SYMBOL...");
            sub->add_flag("--watch", args.watch, "Keep printing every update until Ctrl+C");
        } else if (spec.command == Command::Buy || spec.command == Command::Sell) {
            sub->add_option("symbol", args.trade.symbol, "Symbol to trade")->required();
            sub->add_option("quantity", args.trade.quantity, "Quantity, greater than zero")->required();
            sub->add_option("--limit", args.trade.limit, "Limit price (a market order without it)")
                ->option_text("PRICE");
            sub->add_option("--tif", args.trade.time_in_force, "Time in force: DAY (default), GTC or IOC")
                ->option_text("DAY|GTC|IOC");
            sub->add_flag("--large", args.trade.large,
                          "Allow an order over 50,000 in value or 10,000 in quantity, or a market order without a quote");
        } else if (spec.command == Command::Cancel) {
            sub->add_option("order_id", args.trade.order_id, "Id of an open order of the account")
                ->required()
                ->option_text("ORDER_ID");
        } else if (spec.command == Command::Close) {
            sub->add_option("symbol", args.trade.symbol, "Symbol of the position")->required();
            sub->add_flag("--half", args.trade.half, "Close half the position (rounded down to a whole unit)");
            sub->add_option("--position", args.trade.position, "Position code, when the symbol has several positions")
                ->option_text("CODE");
        }
        if (is_trade(spec.command)) {
            sub->add_flag("--submit", args.trade.submit, "Send it (without this, only show what would be sent)");
            sub->add_flag("--live", args.trade.live, "Allow sending to a live account (allow_live must be set too)");
        }
    }
    CLI::App* help = app.add_subcommand("help", "Print this message or the help of the given subcommand(s)");
    std::vector<std::string> help_topic;
    help->add_option("command", help_topic, "Subcommand whose help to show");

    if (arguments.size() <= 1) {
        std::cerr << root_help(app);
        return kUsageError;
    }
    const bool json = asks_for_json(arguments);
    Output usage_output(json);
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
        if (json) usage_output.fail(Failure::Usage, e.what());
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
        if (json) usage_output.fail(Failure::Usage, fmt::format("unrecognized subcommand '{}'", help_topic.front()));
        return kUsageError;
    }

    std::optional<Command> command;
    for (const auto& [sub, cmd] : subcommands)
        if (sub->parsed()) command = cmd;
    if (!command) {
        std::cerr << "error: a subcommand is required\n\n" << root_help(app);
        if (json) usage_output.fail(Failure::Usage, "a subcommand is required");
        return kUsageError;
    }
    if (args.json && *command == Command::ProbeHistory) {
        // The probe prints the orders' own JSON as it receives them, which is no single document.
        std::cerr << "error: probe-history prints its own JSON and takes no --json\n\n"
                  << CLI::Formatter().make_usage(&app, kProgram) << "\n";
        usage_output.fail(Failure::Usage, "probe-history prints its own JSON and takes no --json");
        return kUsageError;
    }

    std::optional<quennet::cli::CheckedTrade> trade;
    if (is_trade(*command)) {
        args.trade.action = trade_action(*command);
        auto checked = quennet::cli::check_trade_request(args.trade);
        if (!checked) {
            std::cerr << "error: " << checked.error() << "\n\n" << CLI::Formatter().make_usage(&app, kProgram) << "\n";
            if (json) usage_output.fail(Failure::Usage, checked.error());
            return kUsageError;
        }
        trade = std::move(*checked);
    }

    Output output(args.json);
    return output.finish(run_command(*command, args, output, trade));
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
