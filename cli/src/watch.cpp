#include "watch.hpp"

#include <algorithm>
#include <ctime>
#include <expected>
#include <sstream>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "broker/event_wait.hpp"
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
    // Renders the report and shows it when it changed; true when it did.
    auto draw = [&] {
        text.str({});
        render(text, view.state(), view.failures());
        return screen.show(text.str());
    };
    (void)draw();
    // Standard output is gone (a reader that closed the pipe) or failed: nobody sees the watch. The
    // caller tells the two apart when it flushes.
    if (out.bad()) return 0;

    auto stream = connection.start_event_stream();
    if (!stream) {
        return report_failure(err, json, operation_failure(stream.error()),
                              fmt::format("Watch failed: {}", stream.error().display()));
    }
    // Orders placed or cancelled elsewhere, where the event stream does not carry them.
    OrderRereads rereads(connection);
    auto end = [&] {
        connection.broker->disconnect();
        end_event_stream(*stream);
        return 0;
    };
    Receiver<BrokerEvent>& events = stream->events;
    const WaitOptions wait{.stop_requested = on_interrupt(), .poll = options.interrupt_poll};

    // Events are folded in as they come. The report is rendered again after each batch of events
    // once a refresh period has gone by since it was last shown changed, and shown when it changed:
    // a change is on screen within one refresh period of the last one shown, and events that change
    // nothing shown (quotes under a positions report) do not hold the next change back.
    Clock::time_point last_shown = Clock::now();
    bool pending = false;
    for (;;) {
        // A change waiting to be shown ends the wait when its refresh period is up.
        auto deadline = pending ? last_shown + options.refresh : Clock::now() + std::chrono::hours(1);
        if (rereads.active()) deadline = std::min(deadline, Clock::now() + kRereadCheck);
        NextEvent next = wait_for_event(events, deadline, wait);
        if (next.end == WaitEnd::Stopped) return end();
        if (next.end == WaitEnd::Disconnected) {
            if (pending) (void)draw();
            return report_failure(err, json, Failure::Connection, "Connection lost: the event stream ended.");
        }
        // Everything queued now is folded in before the next rendering.
        std::expected<BrokerEvent, RecvError> event = std::unexpected(RecvError::Timeout);
        if (next.event) event = std::move(*next.event);
        for (int taken = 1; event; ++taken) {
            if (!std::holds_alternative<event::Idle>(*event)) {
                view.apply(std::move(*event));
                pending = true;
            }
            if (taken == 4096) break;  // Ctrl+C and the refresh are looked at between batches
            event = events.try_recv();
        }
        if (auto reread = rereads.take()) {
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
