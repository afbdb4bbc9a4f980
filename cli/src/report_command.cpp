#include "report_command.hpp"

#include <iostream>

#include <CLI/CLI.hpp>

#include "connection_notes.hpp"
#include "watch.hpp"

namespace quennet::cli {
namespace {

class ReportCommand : public Command {
public:
    explicit ReportCommand(Report report) : report_(report) {}

    void add_options(CLI::App& subcommand) override {
        if (report_ == Report::Accounts) return;
        subcommand.add_flag("--watch", watch_, "Keep the report open and redraw it when it changes, until Ctrl+C");
        add_reconnect_option(subcommand, reconnect_seconds_);
    }

    int run(CommandContext& context) override {
        Output& output = context.output;
        if (!watch_) return run_report(report_, context.connection, output);
        WatchOptions options = watch_options(context.config, output.json());
        options.reconnect_for = std::chrono::seconds(reconnect_seconds_);
        options.command = report_name(report_);
        return run_watch(context.connection, report_renderer(report_, output.json()), options, output.out(), std::cerr);
    }

private:
    static const char* report_name(Report report) {
        switch (report) {
            case Report::Status: return "status";
            case Report::Positions: return "positions";
            case Report::Orders: return "orders";
            case Report::Accounts: break;
        }
        return "accounts";
    }

    Report report_;
    bool watch_ = false;
    unsigned reconnect_seconds_ = kDefaultReconnectSeconds;
};

}  // namespace

std::unique_ptr<Command> make_report_command(Report report) { return std::make_unique<ReportCommand>(report); }

}  // namespace quennet::cli
