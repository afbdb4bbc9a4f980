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

namespace quennet::cli {

// The store a watched report is drawn from, with the rules that keep it true where the store's
// own rules would not.
class WatchView {
public:
    struct Rules {
        // Each Orders event carries changed orders only (Interactive Brokers sends one order per
        // event): merge them into the list by order id, dropping orders that have reached a final
        // status, instead of replacing the list.
        bool merge_orders = false;
    };

    // `failures`: snapshot reads that failed while connecting; shown until read again.
    WatchView(AccountState state, Rules rules, std::vector<ReadFailure> failures = {});

    // Folds one event into the view. A ReadFailed event is shown, and the list its read sends
    // regardless (an empty one) is skipped, so the view keeps what was read last.
    void apply(BrokerEvent event);

    [[nodiscard]] const AccountState& state() const { return state_; }
    // The reads whose last attempt failed, in the order they failed first.
    [[nodiscard]] const std::vector<ReadFailure>& failures() const { return failures_; }

private:
    void merge_orders(event::Orders&& event);
    // True when the read's list is to be skipped; a successful read clears its failure.
    bool after_read(const std::string& read);

    AccountState state_;
    Rules rules_;
    std::vector<ReadFailure> failures_;
    std::vector<std::string> skip_next_;  // reads whose next list stands in for a failed read
};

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
    WatchView::Rules rules;
    // How often Ctrl+C is looked for while no event arrives.
    std::chrono::milliseconds interrupt_poll{50};
};

// A renderer of `report`: the text report with the failed reads under it, or with `json` its JSON
// document on one line, the failed reads as its "read_failures" member.
[[nodiscard]] Renderer report_renderer(Report report, bool json);

// The options of a watch as the configuration and standard output ask: redrawn in place on a
// terminal, appended elsewhere, JSON Lines with `json`; the refresh period is `tui.refresh_ms`;
// orders are merged for a broker that sends them one at a time.
[[nodiscard]] WatchOptions watch_options(const Config& config, bool json);

// Shows the snapshot's report on `out`, starts the connection's event stream and redraws the report
// whenever it changed, at most once per refresh period. Ends on Ctrl+C
// (disconnects, returns 0) or when the stream ends (says so on `err`, returns 1).
[[nodiscard]] int run_watch(Connection& connection, const Renderer& render, const WatchOptions& options,
                            std::ostream& out, std::ostream& err);

}  // namespace quennet::cli
