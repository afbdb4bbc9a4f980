#include "watch.hpp"

#include <algorithm>
#include <ctime>
#include <sstream>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "platform/console.hpp"
#include "platform/terminal.hpp"
#include "records_json.hpp"

namespace quennet::cli {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Statuses after which an order is no longer pending.
bool is_final(const std::optional<std::string>& status) {
    if (!status) return false;
    return *status == "FILLED" || *status == "CANCELLED" || *status == "REJECTED" || *status == "EXPIRED";
}

// The read whose failure an event's list stands in for.
const char* read_of(const BrokerEvent& event) {
    if (std::holds_alternative<event::Positions>(event)) return "positions";
    if (std::holds_alternative<event::Orders>(event)) return "open orders";
    if (std::holds_alternative<event::AccountMetrics>(event)) return "account summary";
    return nullptr;
}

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

WatchView::WatchView(AccountState state, Rules rules, std::vector<ReadFailure> failures)
    : state_(std::move(state)), rules_(rules), failures_(std::move(failures)) {}

bool WatchView::after_read(const std::string& read) {
    if (auto it = std::find(skip_next_.begin(), skip_next_.end(), read); it != skip_next_.end()) {
        skip_next_.erase(it);
        return true;
    }
    std::erase_if(failures_, [&](const ReadFailure& f) { return f.read == read; });
    return false;
}

void WatchView::apply(BrokerEvent event) {
    if (auto* failed = std::get_if<event::ReadFailed>(&event)) {
        auto known = std::find_if(failures_.begin(), failures_.end(),
                                  [&](const ReadFailure& f) { return f.read == failed->read; });
        if (known != failures_.end()) {
            known->reason = failed->reason;
        } else {
            failures_.push_back(ReadFailure{.read = failed->read, .reason = failed->reason});
        }
        if (std::find(skip_next_.begin(), skip_next_.end(), failed->read) == skip_next_.end())
            skip_next_.push_back(std::move(failed->read));
        return;
    }
    if (const char* read = read_of(event); read && after_read(read)) return;
    if (auto* orders = std::get_if<event::Orders>(&event); orders && rules_.merge_orders) {
        merge_orders(std::move(*orders));
        return;
    }
    state_.apply(std::move(event));
}

void WatchView::merge_orders(event::Orders&& event) {
    // Another account's orders change nothing; the store decides that (and holds lists back while
    // no account is current), given the whole merged list.
    if (!state_.current_account || !state_.matches_current(event.account_id)) {
        state_.apply(std::move(event));
        return;
    }
    std::vector<Order> merged = state_.orders;
    for (Order& order : event.orders) {
        auto same = order.order_id ? std::find_if(merged.begin(), merged.end(),
                                                  [&](const Order& o) { return o.order_id == order.order_id; })
                                   : merged.end();
        if (is_final(order.status)) {
            if (same != merged.end()) merged.erase(same);
        } else if (same != merged.end()) {
            *same = std::move(order);
        } else {
            merged.push_back(std::move(order));
        }
    }
    state_.apply(event::Orders{.account_id = std::move(event.account_id), .orders = std::move(merged)});
}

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
    options.rules.merge_orders = config.broker.broker_type == BrokerType::ibkr;
    return options;
}

int run_watch(Connection& connection, const Renderer& render, const WatchOptions& options, std::ostream& out,
              std::ostream& err) {
    platform::catch_interrupt();
    WatchView view(std::move(connection.state), options.rules, std::move(connection.read_failures));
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
        err << fmt::format("Watch failed: {}\n", stream.error().display());
        return 1;
    }
    Receiver<BrokerEvent>& events = stream->events;

    // Events are folded in as they come. The report is rendered again after each batch of events
    // once a refresh period has gone by since it was last shown changed, and shown when it changed:
    // a change is on screen within one refresh period of the last one shown, and events that change
    // nothing shown (quotes under a positions report) do not hold the next change back.
    Clock::time_point last_shown = Clock::now();
    bool pending = false;
    for (;;) {
        if (platform::interrupt_requested()) {
            connection.broker->disconnect();
            end_event_stream(*stream);
            return 0;
        }
        milliseconds wait = options.interrupt_poll;
        if (pending) {
            const auto due = last_shown + options.refresh - Clock::now();
            wait = std::clamp(std::chrono::ceil<milliseconds>(due), milliseconds{0}, wait);
        }
        auto event = events.recv_timeout(wait);
        if (!event && event.error() == RecvError::Disconnected) {
            if (pending) (void)draw();
            err << "Connection lost: the event stream ended.\n";
            return 1;
        }
        // Everything queued now is folded in before the next rendering.
        for (int taken = 1; event; ++taken) {
            if (!std::holds_alternative<event::Idle>(*event)) {
                view.apply(std::move(*event));
                pending = true;
            }
            if (taken == 4096) break;  // Ctrl+C and the refresh are looked at between batches
            event = events.try_recv();
        }
        if (pending && Clock::now() - last_shown >= options.refresh) {
            if (draw()) last_shown = Clock::now();
            pending = false;
            if (out.bad()) {
                connection.broker->disconnect();
                end_event_stream(*stream);
                return 0;
            }
        }
    }
}

}  // namespace quennet::cli
