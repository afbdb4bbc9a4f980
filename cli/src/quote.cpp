#include "quote.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <iostream>
#include <variant>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "broker/event_wait.hpp"
#include "broker/live_connection.hpp"
#include "connection_notes.hpp"
#include "platform/console.hpp"
#include "records_json.hpp"
#include "view/quote_book.hpp"

namespace quennet::cli {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A broker that sends bid, ask and last as separate ticks gets this long after a symbol's first
// price to complete its quote before the snapshot shows what it has.
constexpr auto kCompleteWait = 1s;

std::string price(const std::optional<double>& value) { return value ? fmt::format("{}", *value) : "-"; }

// One quote's line; delayed data and a symbol gone stale are marked at its end.
std::string quote_line(const Quote& quote, bool delayed, bool stale = false) {
    return fmt::format("{:<12} {:>12} {:>12} {:>12}  {}{}{}\n", quote.symbol, price(quote.bid), price(quote.ask),
                       price(quote.last), quote.time ? iso_time(*quote.time) : "-", delayed ? "  delayed" : "",
                       stale ? "  stale" : "");
}

std::string header_line() { return fmt::format("{:<12} {:>12} {:>12} {:>12}  {}\n", "Symbol", "Bid", "Ask", "Last", "Time"); }

// What each requested symbol has brought so far.
struct SymbolState {
    std::optional<Quote> first;
    Clock::time_point first_at;
    std::optional<std::string> refused;  // the broker's reason
};

class QuoteRun {
public:
    QuoteRun(Connection& connection, const std::vector<std::string>& symbols, Output& output, const QuoteOptions& options)
        : connection_(connection), symbols_(symbols), output_(output), options_(options) {
        for (const auto& symbol : symbols_) states_[symbol];
    }

    int run() {
        if (options_.watch) {
            platform::catch_interrupt();
            return watch();
        }
        auto stream = open_quote_stream(connection_, symbols_);
        if (!stream) {
            return output_.fail(operation_failure(stream.error()),
                                fmt::format("Failed to open the quote stream: {}", stream.error().display()));
        }
        events_ = &stream->events;
        stream_ = &*stream;
        const int status = first_quotes();
        stop();
        return status;
    }

private:
    // Ends the broker's session once; before the last words, so that a failure's text (or error
    // object) stays the last line on standard error, after the broker's own notes.
    void stop() {
        if (stopped_) return;
        stopped_ = true;
        connection_.broker->disconnect();
        if (stream_ != nullptr) end_event_stream(*stream_);
    }

    // Waits for one event until `until`; while watching, Ctrl+C ends the wait too.
    enum class Next { Event, Idle, Disconnected, Interrupted };
    Next next(BrokerEvent& event, Clock::time_point until) {
        NextEvent got = wait_for_event(*events_, until, options_.watch ? WaitOptions{.stop_requested = on_interrupt()}
                                                                        : WaitOptions{});
        switch (got.end) {
            case WaitEnd::Event: event = std::move(*got.event); return Next::Event;
            case WaitEnd::Disconnected: return Next::Disconnected;
            case WaitEnd::Stopped: return Next::Interrupted;
            case WaitEnd::Deadline: break;
        }
        return Next::Idle;
    }

    // Records what the event says about a requested symbol; the symbol's merged quote when it is one.
    const QuoteBook::Entry* take(const BrokerEvent& event) {
        if (const auto* update = std::get_if<event::PriceUpdate>(&event)) {
            auto it = states_.find(update->quote.symbol);
            if (it == states_.end()) return nullptr;
            const QuoteBook::Entry& merged = book_.apply(*update);
            // The snapshot keeps a quote's later ticks until it is complete.
            if (!it->second.first) it->second.first_at = Clock::now();
            if (!it->second.first || (!options_.watch && !complete(*it->second.first))) it->second.first = merged.quote;
            return &merged;
        }
        if (const auto* failed = std::get_if<event::QuoteFailed>(&event)) {
            auto it = states_.find(failed->symbol);
            if (it != states_.end() && !it->second.first && !it->second.refused) {
                it->second.refused = failed->message;
                newly_refused_ = &*it;
            }
        }
        return nullptr;
    }

    static bool complete(const Quote& quote) { return quote.bid && quote.ask && quote.last; }

    bool all_settled() const {
        const auto now = Clock::now();
        return std::all_of(states_.begin(), states_.end(), [now](const auto& entry) {
            const SymbolState& state = entry.second;
            if (state.refused) return true;
            return state.first && (complete(*state.first) || now - state.first_at >= kCompleteWait);
        });
    }

    std::string refusal_text(const std::string& symbol, const std::string& reason) const {
        return fmt::format("No quote for {}: {}", symbol, reason);
    }
    std::string silence_text(const std::string& symbol) const {
        return fmt::format("No quote for {} within {} s", symbol,
                           std::chrono::duration_cast<std::chrono::seconds>(options_.first_quote_wait).count());
    }

    int first_quotes() {
        const auto deadline = Clock::now() + options_.first_quote_wait;
        bool disconnected = false;
        BrokerEvent event;
        while (!all_settled() && Clock::now() < deadline) {
            const Next got = next(event, deadline);
            if (got == Next::Disconnected) {
                disconnected = true;
                break;
            }
            if (got == Next::Event) take(event);
        }
        stop();

        // What arrived, in the order asked for.
        if (output_.json()) {
            output_.document([&](JsonWriter& json) {
                document_head(json, "quote");
                json.key("quotes");
                json.begin_array();
                for (const auto& symbol : symbols_)
                    if (const auto& first = states_[symbol].first) write_record(json, *first, delayed(symbol));
                json.end_array();
            });
        } else {
            bool any = false;
            for (const auto& symbol : symbols_) {
                if (const auto& first = states_[symbol].first) {
                    if (!any) output_.out() << header_line();
                    any = true;
                    output_.out() << quote_line(*first, delayed(symbol));
                }
            }
            output_.flush();
        }

        std::vector<std::string> lines;
        // The symbols without a quote, in the order asked for, with the broker's reason if it refused one.
        std::vector<std::pair<const std::string*, const std::optional<std::string>*>> missing;
        bool refused = false;
        for (const auto& symbol : symbols_) {
            const SymbolState& state = states_[symbol];
            if (state.first) continue;
            missing.emplace_back(&symbol, &state.refused);
            if (state.refused) {
                refused = true;
                lines.push_back(refusal_text(symbol, *state.refused));
            } else {
                lines.push_back(disconnected ? fmt::format("No quote for {}: the quote stream disconnected", symbol)
                                             : silence_text(symbol));
            }
        }
        if (lines.empty()) return 0;
        const Failure failure = disconnected ? Failure::Connection : refused ? Failure::BrokerRejected : Failure::Timeout;
        std::string text;
        for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line;
        return output_.fail(failure, text, [&](JsonWriter& json) {
            json.key("symbols");
            json.begin_array();
            for (const auto& [symbol, reason] : missing) {
                json.begin_object();
                json.member("symbol", *symbol);
                json.member("reason", *reason);
                json.end_object();
            }
            json.end_array();
        });
    }

    int watch() {
        LiveConnection live(connection_, LiveOptions{.reconnect_for = options_.reconnect_for,
                                                     .retry_pause = options_.retry_pause,
                                                     .quote_symbols = symbols_,
                                                     .wait = {.stop_requested = on_interrupt()}});
        // The session ends with the watch, before its last words.
        stopped_ = true;
        if (auto started = live.start(); !started) {
            live.stop();
            return output_.fail(operation_failure(started.error()),
                                fmt::format("Failed to open the quote stream: {}", started.error().display()));
        }
        const auto first_deadline = Clock::now() + options_.first_quote_wait;
        bool silence_named = false;
        if (!output_.json()) {
            output_.out() << header_line();
            output_.flush();
        }
        while (!output_.broken()) {
            // The silence of a symbol is named once its first quote is overdue.
            LiveNext got = live.next(wait_until(silence_named ? std::nullopt : std::optional(first_deadline)));
            if (got.end == LiveEnd::Stopped) break;
            if (got.end == LiveEnd::Failed) {
                live.stop();
                return output_.fail(Failure::Connection, got.last_error ? lost_for_good(got, options_.reconnect_for)
                                                                        : "The quote stream disconnected");
            }
            if (got.end == LiveEnd::Lost || got.end == LiveEnd::Restored) {
                print_connection(got.end == LiveEnd::Lost, got.reason);
                continue;
            }
            if (got.end == LiveEnd::Event) {
                if (const QuoteBook::Entry* quote = take(*got.event)) print_update(*quote);
                if (newly_refused_) {
                    diag_line(refusal_text(newly_refused_->first, *newly_refused_->second.refused));
                    newly_refused_ = nullptr;
                    if (std::all_of(states_.begin(), states_.end(), [](const auto& e) { return e.second.refused.has_value(); })) {
                        live.stop();
                        return output_.fail(Failure::BrokerRejected, "No symbol can be quoted");
                    }
                }
            }
            print_stale();
            if (!silence_named && Clock::now() >= first_deadline) {
                silence_named = true;
                for (const auto& [symbol, state] : states_)
                    if (!state.first && !state.refused) diag_line(silence_text(symbol));
            }
        }
        live.stop();
        return 0;
    }

    // A lost connection (`lost`, with its reason) or its return, among the quote lines.
    void print_connection(bool lost, const std::string& reason) {
        if (output_.json()) {
            output_.out() << connection_document("quote", lost, reason, options_.reconnect_for);
        } else {
            // The note without the blank line that sets it apart under a report.
            output_.out() << (lost ? lost_note(reason, options_.reconnect_for).substr(1) : restored_note());
        }
        output_.flush();
    }

    // One update's line (or JSON line); `stale`: the line that marks the symbol stale.
    void print_update(const QuoteBook::Entry& entry, bool stale = false) {
        if (output_.json()) {
            output_.document([&](JsonWriter& json) {
                document_head(json, "quote");
                json.key("quote");
                write_record(json, entry.quote, entry.delayed);
                json.member("stale", stale);
            });
        } else {
            output_.out() << quote_line(entry.quote, entry.delayed, stale);
            output_.flush();
        }
    }

    // One line for each watched symbol whose last update has just turned stale.
    void print_stale() {
        for (const QuoteBook::Entry* entry : book_.take_stale()) print_update(*entry, true);
    }

    // How long a watch waits for the next event: until `until` (if any) or until a symbol turns stale.
    Clock::time_point wait_until(std::optional<Clock::time_point> until) const {
        auto at = until.value_or(Clock::now() + std::chrono::hours(1));
        if (auto stale_at = book_.next_stale_at(); stale_at && *stale_at < at) at = *stale_at;
        return at;
    }

    bool delayed(const std::string& symbol) const {
        const QuoteBook::Entry* entry = book_.find(symbol);
        return entry != nullptr && entry->delayed;
    }

    // A note while watching: the stream goes on.
    static void diag_line(const std::string& text) { std::cerr << text << '\n' << std::flush; }

    Connection& connection_;
    const std::vector<std::string>& symbols_;
    Output& output_;
    const QuoteOptions& options_;
    Receiver<BrokerEvent>* events_ = nullptr;
    EventStream* stream_ = nullptr;
    std::map<std::string, SymbolState> states_;
    QuoteBook book_;
    std::pair<const std::string, SymbolState>* newly_refused_ = nullptr;
    bool stopped_ = false;
};

}  // namespace

int run_quote(Connection& connection, const std::vector<std::string>& symbols, Output& output,
              const QuoteOptions& options) {
    return QuoteRun(connection, symbols, output, options).run();
}

namespace {

class QuoteCommand : public Command {
public:
    void add_options(CLI::App& subcommand) override {
        subcommand.add_option("symbols", symbols_, "Symbols to quote")->required()->option_text("SYMBOL...");
        subcommand.add_flag("--watch", options_.watch, "Keep printing every update until Ctrl+C");
        add_reconnect_option(subcommand, reconnect_seconds_);
    }
    std::optional<std::string> check(bool) override {
        // As an order's symbol: an empty one is a usage error, not a symbol nobody quotes.
        for (const auto& symbol : symbols_)
            if (symbol.find_first_not_of(" \t") == std::string::npos) return "the symbol is empty";
        return std::nullopt;
    }
    int run(CommandContext& context) override {
        options_.reconnect_for = std::chrono::seconds(reconnect_seconds_);
        return run_quote(context.connection, symbols_, context.output, options_);
    }

private:
    unsigned reconnect_seconds_ = kDefaultReconnectSeconds;
    std::vector<std::string> symbols_;
    QuoteOptions options_;
};

}  // namespace

std::unique_ptr<Command> make_quote_command() { return std::make_unique<QuoteCommand>(); }

}  // namespace quennet::cli
