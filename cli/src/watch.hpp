#pragma once

// Following the event stream after a report's snapshot and redrawing the report when it changes.
#include <chrono>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "broker/connection.hpp"
#include "config/config.hpp"
#include "reports.hpp"
#include "state/account_state.hpp"
#include "view/account_view.hpp"

namespace quennet::cli {

// Writes one report of the view. The text renderer writes a text report; the JSON renderer one
// JSON document on one line.
using Renderer = std::function<void(std::ostream&, const AccountState&, std::span<const ReadFailure>)>;

// The text form of a failed read under a text report.
void print_read_failures(std::ostream& out, std::span<const ReadFailure> failures);

enum class WatchOutput {
    Terminal,   // redraw in place with ANSI sequences
    Appended,   // append each changed report after a time-stamp line
    JsonLines,  // one rendered document per change, nothing else
};

struct WatchOptions {
    WatchOutput output = WatchOutput::Appended;
    // The least time between two renderings of the report.
    std::chrono::milliseconds refresh{100};
    // How often Ctrl+C is looked for while no event arrives.
    std::chrono::milliseconds interrupt_poll{50};
    // How long a lost connection is tried again (see LiveConnection); zero: a loss ends the watch.
    std::chrono::milliseconds reconnect_for{0};
    // The pause between two attempts.
    std::chrono::milliseconds retry_pause{1000};
    // The command named by the JSON Lines document that tells a lost connection.
    std::string command;
};

// A renderer of `report`: the text report with the failed reads under it, or with `json` its JSON
// document on one line, the failed reads as its "read_failures" member.
[[nodiscard]] Renderer report_renderer(Report report, bool json);

// The options of a watch as the configuration and standard output ask: redrawn in place on a
// terminal, appended elsewhere, JSON Lines with `json`; the refresh period is `tui.refresh_ms`.
[[nodiscard]] WatchOptions watch_options(const Config& config, bool json);

// Shows the snapshot's report on `out`, starts the connection's event stream and redraws the report
// of the account's view (see AccountView) whenever it changed, at most once per refresh period.
// A lost connection is shown (a line under the report, or its own JSON Lines document) and tried
// again for `reconnect_for`; once back, the report shows the new connection's fresh snapshot.
// Ends on Ctrl+C (disconnects, returns 0) or when the connection is lost for good (the failure
// on `err`, as text or with JSON Lines as the error object; returns 1).
[[nodiscard]] int run_watch(Connection& connection, const Renderer& render, const WatchOptions& options,
                            std::ostream& out, std::ostream& err);

}  // namespace quennet::cli
