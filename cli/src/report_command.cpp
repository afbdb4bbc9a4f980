#include "report_command.hpp"

#include <iostream>

#include <CLI/CLI.hpp>

#include "watch.hpp"

namespace quennet::cli {
namespace {

class ReportCommand : public Command {
public:
    explicit ReportCommand(Report report) : report_(report) {}

    void add_options(CLI::App& subcommand) override {
        if (report_ == Report::Accounts) return;
        subcommand.add_flag("--watch", watch_, "Keep the report open and redraw it when it changes, until Ctrl+C");
    }

    int run(CommandContext& context) override {
        Output& output = context.output;
        if (!watch_) return run_report(report_, context.connection, output);
        return run_watch(context.connection, report_renderer(report_, output.json()),
                         watch_options(context.config, output.json()), output.out(), std::cerr);
    }

private:
    Report report_;
    bool watch_ = false;
};

}  // namespace

std::unique_ptr<Command> make_report_command(Report report) { return std::make_unique<ReportCommand>(report); }

}  // namespace quennet::cli
