#include "watch.hpp"

#include <algorithm>
#include <ctime>
#include <expected>
#include <optional>
#include <sstream>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "broker/event_wait.hpp"
#include "broker/live_connection.hpp"
#include "connection_notes.hpp"
#include "output.hpp"
#include "platform/console.hpp"
#include "platform/terminal.hpp"
#include "records_json.hpp"
#include "view/order_rereads.hpp"

namespace quennet::cli {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often the loop looks for a finished re-read of the open orders.
constexpr milliseconds kRereadCheck{200};

// Moves the cursor to the screen's top left corner and erases the screen.
constexpr std::string_view kHomeAndErase = "\x1b[H\x1b[J";

std::string utc_time_stamp() {
    const auto now = std::chrono::time_point_cast<milliseconds>(std::chrono::system_clock::now());
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis = now.time_since_epoch().count() % 1000;
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:03}Z", fmt::gmtime(seconds), millis);
}

// Writes reports as the output mode asks, each one only when its text differs from the last.
class Screen {
public:
    Screen(std::ostream& out, WatchOutput output) : out_(out), output_(output) {}

    // Shows the report unless it is the one shown last; true when it was shown.
    bool show(const std::string& report) {
        if (drawn_ && report == last_) return false;
        switch (output_) {
            case WatchOutput::Terminal:
                if (drawn_) out_ << kHomeAndErase;
                out_ << report;
                break;
            case WatchOutput::Appended:
                if (drawn_) out_ << fmt::format("--- {} ---\n", utc_time_stamp());
                out_ << report;
                break;
            case WatchOutput::JsonLines:
                out_ << report;
                if (report.empty() || report.back() != '\n') out_ << '\n';
                break;
        }
        out_.flush();
        last_ = report;
        drawn_ = true;
        return true;
    }

private:
    std::ostream& out_;
    WatchOutput output_;
    std::string last_;
    bool drawn_ = false;
};

}  // namespace

void print_read_failures(std::ostream& out, std::span<const ReadFailure> failures) {
    for (const ReadFailure& f : failures)
        out << fmt::format("\n! The {} read failed: {}\n  Showing the {} read before it.\n", f.read, f.reason, f.read);
}

Renderer report_renderer(Report report, bool json) {
    if (!json) {
        return [report](std::ostream& out, const AccountState& state, std::span<const ReadFailure> failures) {
            print_report(report, out, state);
            print_read_failures(out, failures);
        };
    }
    return [report](std::ostream& out, const AccountState& state, std::span<const ReadFailure> failures) {
        std::string line;
        JsonWriter json(line);
        json.begin_object();
        report_document(json, report, state);
        if (!failures.empty()) {
            json.key("read_failures");
            json.begin_array();
            for (const ReadFailure& failure : failures) write_record(json, failure);
            json.end_array();
        }
        json.end_object();
        line += '\n';
        out << line;
    };
}

WatchOptions watch_options(const Config& config, bool json) {
    WatchOptions options;
    if (json) {
        options.output = WatchOutput::JsonLines;
    } else if (platform::is_terminal(platform::StdStream::Output) &&
               platform::enable_ansi_sequences(platform::StdStream::Output)) {
        options.output = WatchOutput::Terminal;
    }
    // A period beyond a day is taken as a day: the report is still redrawn now and then.
    options.refresh = milliseconds{std::min<std::uint64_t>(config.tui.refresh_ms, 86'400'000)};
    return options;
}

int run_watch(Connection& connection, const Renderer& render, const WatchOptions& options, std::ostream& out,
              std::ostream& err) {
    platform::catch_interrupt();
    const bool json = options.output == WatchOutput::JsonLines;
    AccountView view = AccountView::of(connection);
    Screen screen(out, options.output);
    std::ostringstream text;
    // Set while the connection is lost: the line shown under the report.
    std::optional<std::string> lost_line;
    // Renders the report and shows it when it changed; true when it did.
    auto draw = [&] {
        text.str({});
        render(text, view.state(), view.failures());
        if (lost_line && !json) text << *lost_line;
        return screen.show(text.str());
    };
    (void)draw();
    // Standard output is gone (a reader that closed the pipe) or failed: nobody sees the watch. The
    // caller tells the two apart when it flushes.
    if (out.bad()) return 0;

    LiveConnection live(connection, LiveOptions{.reconnect_for = options.reconnect_for,
                                                .retry_pause = options.retry_pause,
                                                .wait = {.stop_requested = on_interrupt(), .poll = options.interrupt_poll}});
    if (auto started = live.start(); !started) {
        live.stop();  // the broker's notes before the failure, which stays last
        return report_failure(err, json, operation_failure(started.error()),
                              fmt::format("Watch failed: {}", started.error().display()));
    }
    // Orders placed or cancelled elsewhere, where the event stream does not carry them.
    std::optional<OrderRereads> rereads(std::in_place, connection);
    auto end = [&] {
        live.stop();
        return 0;
    };

    // Events are folded in as they come. The report is rendered again after each batch of events
    // once a refresh period has gone by since it was last shown changed, and shown when it changed:
    // a change is on screen within one refresh period of the last one shown, and events that change
    // nothing shown (quotes under a positions report) do not hold the next change back.
    Clock::time_point last_shown = Clock::now();
    bool pending = false;
    for (;;) {
        // A change waiting to be shown ends the wait when its refresh period is up.
        auto deadline = pending ? last_shown + options.refresh : Clock::now() + std::chrono::hours(1);
        if (rereads && rereads->active()) deadline = std::min(deadline, Clock::now() + kRereadCheck);
        LiveNext next = live.next(deadline);
        switch (next.end) {
            case LiveEnd::Stopped: return end();
            case LiveEnd::Failed:
                if (pending) (void)draw();
                return report_failure(err, json, Failure::Connection, lost_for_good(next, options.reconnect_for));
            case LiveEnd::Lost:
                lost_line = lost_note(next.reason, options.reconnect_for);
                if (json) {
                    if (pending) (void)draw();
                    (void)screen.show(connection_document(options.command.c_str(), true, next.reason,
                                                          options.reconnect_for));
                } else {
                    (void)draw();
                }
                pending = false;
                last_shown = Clock::now();
                if (out.bad()) return end();
                continue;
            case LiveEnd::Restored:
                lost_line.reset();
                // A new connection: its snapshot replaces everything shown.
                if (next.fresh) {
                    view = AccountView::of(live.connection());
                    // The reads go to the new connection; one asked of the old one is dropped.
                    rereads.reset();
                    rereads.emplace(live.connection());
                }
                if (json) {
                    (void)screen.show(connection_document(options.command.c_str(), false, {}, options.reconnect_for));
                }
                (void)draw();
                pending = false;
                last_shown = Clock::now();
                if (out.bad()) return end();
                continue;
            case LiveEnd::Deadline:
            case LiveEnd::Event: break;
        }
        // Everything queued now is folded in before the next rendering.
        std::optional<BrokerEvent> event = std::move(next.event);
        for (int taken = 1; event; ++taken) {
            if (!std::holds_alternative<event::Idle>(*event)) {
                view.apply(std::move(*event));
                pending = true;
            }
            if (taken == 4096) break;  // Ctrl+C and the refresh are looked at between batches
            event = live.try_next();
        }
        if (auto reread = rereads->take()) {
            view.apply_reread(std::move(reread->orders), reread->asked_at);
            pending = true;
        }
        if (pending && Clock::now() - last_shown >= options.refresh) {
            if (draw()) last_shown = Clock::now();
            pending = false;
            if (out.bad()) return end();
        }
    }
}

}  // namespace quennet::cli
