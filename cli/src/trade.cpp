#include "trade.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>
#include <ostream>

#include <fmt/format.h>

#include "broker/event_wait.hpp"
#include "journal/journal.hpp"
#include "platform/console.hpp"
#include "records_json.hpp"
#include "trading/close_plan.hpp"
#include "trading/order_journal.hpp"
#include "trading/order_steps.hpp"

namespace quennet::cli {
namespace {

constexpr const char* kPreviewLine = "Preview only: nothing was sent. Add --submit to send it.";

std::string upper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
    return out;
}

bool blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c == ' ' || c == '\t'; });
}

const char* command_name(TradeAction action) {
    switch (action) {
        case TradeAction::Buy: return "buy";
        case TradeAction::Sell: return "sell";
        case TradeAction::Cancel: return "cancel";
        case TradeAction::Close: return "close";
    }
    return "buy";
}

// The failure an order step's failure is on the command line; a broker error is named as every
// broker operation's error is.
Failure failure_of(const trading::OrderFailure& failure) {
    switch (failure.kind) {
        case trading::FailureKind::AccountGuard: return Failure::AccountGuard;
        case trading::FailureKind::Refused: return Failure::Refused;
        case trading::FailureKind::BrokerRejected: return Failure::BrokerRejected;
        case trading::FailureKind::StateUnknown: return Failure::StateUnknown;
        case trading::FailureKind::Connection: break;
    }
    return failure.error ? operation_failure(*failure.error) : Failure::Connection;
}

trading::OrderRequest order_request(const CheckedTrade& trade) {
    const TradeRequest& request = trade.request;
    return {.action = request.action,
            .symbol = request.symbol,
            .quantity = trade.quantity,
            .limit_price = trade.limit_price,
            .time_in_force = request.time_in_force,
            .order_id = request.order_id,
            .position = request.position,
            .half = request.half,
            .live = request.live,
            .large = request.large};
}

class TradeRun {
public:
    TradeRun(Connection& connection, const Config& config, const CheckedTrade& trade, Output& output,
             const JournalPath& journal_path, const TradeLimits& limits)
        : connection_(connection), request_(trade.request), output_(output), journal_path_(journal_path),
          session_{.connection = connection, .account = config.account, .limits = limits, .events = std::nullopt},
          order_(order_request(trade)) {}

    int run() {
        // From here on Ctrl+C is a request: once an order may have left, it ends in "state unknown".
        platform::catch_interrupt();
        int status = plan_and_send();
        stop();
        return status;
    }

private:
    // Ends the broker's session once, before the last words, so that the result or the failure
    // (the error object in JSON mode) comes after the broker's own notes.
    void stop() {
        if (stopped_) return;
        stopped_ = true;
        connection_.broker->disconnect();
        if (session_.events) end_event_stream(*session_.events);
    }

    int fail(const trading::OrderFailure& failure) {
        stop();
        if (!failure.order_id) return output_.fail(failure_of(failure), failure.message);
        return output_.fail(failure_of(failure), failure.message,
                            [&](JsonWriter& json) { json.member("order_id", *failure.order_id); });
    }

    // The journal every sent request is written to. A preview uses it only where it exists already
    // (to decide what was left open); nothing is sent without it.
    void open_journal() {
        if (!journal_path_) {
            journal_error_ = journal_path_.error();
            return;
        }
        std::error_code ec;
        if (!request_.submit && !std::filesystem::exists(*journal_path_, ec)) return;
        auto opened = journal::Journal::open(*journal_path_);
        if (!opened) {
            journal_error_ = std::move(opened.error());
            return;
        }
        journal_.emplace(std::move(*opened));
        session_.journal = &*journal_;
    }

    // Requests of earlier runs whose fate was never learned are decided at the broker, and said so.
    void decide_open_rows(const std::string& account) {
        if (!journal_) return;
        auto lines = trading::decide_open_rows(*journal_, connection_, account);
        if (!lines) {
            std::cerr << fmt::format("The order journal's open orders could not be looked up: {}\n", lines.error());
            return;
        }
        for (const auto& line : *lines) std::cerr << line << '\n';
        std::cerr << std::flush;
    }

    int plan_and_send() {
        const StopRequested stop_requested = on_interrupt();
        open_journal();
        auto plan = trading::plan_order(session_, order_, stop_requested);
        if (!plan) return fail(plan.error());
        decide_open_rows(plan->account);
        if (!request_.submit) return preview(*plan);
        if (!journal_) return fail(trading::journal_unwritable(journal_error_));
        auto ready = trading::check_order(session_, *plan, order_);
        if (!ready) return fail(ready.error());
        auto sent = trading::send_order(session_, *ready, stop_requested);
        if (!sent) return fail(sent.error());
        auto result = trading::confirm_order(session_, *sent, stop_requested);
        if (!result) return fail(result.error());
        return show_result(*plan, *sent, *result);
    }

    // ---- preview ----
    int preview(const trading::OrderPlan& plan) {
        stop();
        if (output_.json()) {
            output_.document([&](JsonWriter& json) {
                document_head(json, command_name(request_.action));
                json.member("preview", true);
                write_plan(json, plan);
                json.key("refused_with_submit");
                json.begin_array();
                for (const auto& refusal : plan.refusals) json.value(refusal.reason);
                json.end_array();
                json.member("message", kPreviewLine);
            });
            return 0;
        }
        std::ostream& out = output_.out();
        out << fmt::format("{:<17}{}{}\n", "Account:", plan.account, plan.live ? " (live)" : " (paper)");
        if (plan.action == TradeAction::Cancel) {
            out << fmt::format("{:<17}{} ({})\n", "Cancel order:", plan.order_id, trading::order_summary(*plan.order));
        } else {
            if (plan.position)
                out << fmt::format("{:<17}{}{}\n", "Close:", trading::position_label(*plan.position),
                                   plan.whole_close ? " (whole position)" : " (half)");
            out << fmt::format("{:<17}{}\n", "Symbol:", plan.symbol);
            out << fmt::format("{:<17}{}\n", "Side:", plan.side);
            out << fmt::format("{:<17}{}\n", "Type:", plan.type);
            out << fmt::format("{:<17}{}\n", "Quantity:", trading::number_text(plan.quantity));
            out << fmt::format("{:<17}{}\n", "Limit price:", trading::number_text(plan.limit_price));
            out << fmt::format("{:<17}{}\n", "Time in force:", plan.time_in_force);
            if (plan.position_effect) out << fmt::format("{:<17}{}\n", "Position effect:", *plan.position_effect);
            out << fmt::format("{:<17}{}\n", "Last price:", trading::number_text(plan.last_price));
            out << fmt::format("{:<17}{}\n", "Value:", plan.value ? fmt::format("{:.2f}", *plan.value) : "-");
            if (plan.pre_check) out << fmt::format("{:<17}{:.500}\n", "Platform check:", *plan.pre_check);
            if (plan.pre_check_failure) out << fmt::format("Platform check failed: {}\n", *plan.pre_check_failure);
        }
        for (const auto& refusal : plan.refusals) out << fmt::format("--submit would refuse it: {}\n", refusal.reason);
        out << kPreviewLine << '\n';
        return 0;
    }

    void write_plan(JsonWriter& json, const trading::OrderPlan& plan) const {
        json.member("account", plan.account);
        json.member("live", plan.live);
        if (plan.action == TradeAction::Cancel) {
            json.member("order_id", plan.order_id);
            json.key("open_order");
            write_record(json, *plan.order, std::optional<std::string>(plan.account));
            return;
        }
        json.key("order");
        json.begin_object();
        json.member("symbol", plan.symbol);
        json.member("side", plan.side);
        json.member("type", plan.type);
        json.member("quantity", plan.quantity);
        json.member("limit_price", plan.limit_price);
        json.member("time_in_force", plan.time_in_force);
        json.member("position_effect", plan.position_effect);
        json.member("instrument_id", plan.instrument_id);
        json.end_object();
        json.key("position");
        if (plan.position) {
            write_record(json, *plan.position);
        } else {
            json.value(nullptr);
        }
        json.member("whole_position", plan.whole_close);
        json.member("last_price", plan.last_price);
        json.member("value", plan.value);
        json.member("pre_check", plan.pre_check);
        json.member("pre_check_failure", plan.pre_check_failure);
    }

    // ---- the result ----
    int show_result(const trading::OrderPlan& plan, const trading::SentOrder& sent, const trading::OrderResult& result) {
        stop();
        const PlacedOrder& placed = sent.placed;
        if (output_.json()) {
            output_.document([&](JsonWriter& json) {
                document_head(json, command_name(request_.action));
                json.member("preview", false);
                write_plan(json, plan);
                json.key("result");
                json.begin_object();
                json.member("order_id", result.order_id);
                json.member("request_id", placed.request_id.empty() ? std::nullopt : std::optional(placed.request_id));
                json.member("outcome", trading::outcome_name(result.outcome));
                json.member("message", result.message);
                json.member("answer", placed.answer);
                json.key("broker_order");
                if (result.broker_order) {
                    write_record(json, *result.broker_order, std::optional<std::string>(plan.account));
                } else {
                    json.value(nullptr);
                }
                json.end_object();
            });
        } else {
            output_.out() << result.message << '\n';
        }
        // Nobody saw the result: as far as the user knows, the state is unknown.
        if (!output_.flush()) {
            const auto fault = output_.fault_reason();
            return fail(trading::state_unknown(
                fault ? fmt::format("the result could not be written to standard output: {}", *fault)
                      : std::string("the result could not be written to standard output"),
                std::nullopt,
                sent.action == TradeAction::Cancel || result.order_id == "?" ? std::nullopt
                                                                             : std::optional(result.order_id)));
        }
        return 0;
    }

    Connection& connection_;
    const TradeRequest& request_;
    Output& output_;
    const JournalPath& journal_path_;
    std::optional<journal::Journal> journal_;
    std::string journal_error_;
    trading::OrderSession session_;
    trading::OrderRequest order_;
    bool stopped_ = false;
};

}  // namespace

std::optional<double> parse_positive_number(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    auto [stop, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if (text.empty() || ec != std::errc{} || stop != end || !std::isfinite(value) || !(value > 0)) return std::nullopt;
    return value;
}

std::expected<CheckedTrade, std::string> check_trade_request(TradeRequest request) {
    CheckedTrade out;
    if (request.action != TradeAction::Cancel && blank(request.symbol)) return std::unexpected("the symbol is empty");
    if (request.action == TradeAction::Cancel && blank(request.order_id)) return std::unexpected("the order id is empty");
    if (request.action == TradeAction::Buy || request.action == TradeAction::Sell) {
        auto quantity = parse_positive_number(request.quantity);
        if (!quantity)
            return std::unexpected(
                fmt::format("the quantity must be a number greater than zero, not \"{}\"", request.quantity));
        out.quantity = *quantity;
        if (request.limit) {
            auto price = parse_positive_number(*request.limit);
            if (!price)
                return std::unexpected(
                    fmt::format("the limit price must be a number greater than zero, not \"{}\"", *request.limit));
            out.limit_price = *price;
        }
        std::string tif = upper(request.time_in_force);
        if (tif != "DAY" && tif != "GTC" && tif != "IOC")
            return std::unexpected(fmt::format("the time in force must be DAY, GTC or IOC, not \"{}\"", request.time_in_force));
        request.time_in_force = std::move(tif);
    }
    if (request.position && blank(*request.position)) return std::unexpected("the position code is empty");
    out.request = std::move(request);
    return out;
}

int run_trade(Connection& connection, const Config& config, const CheckedTrade& trade, Output& output,
              const JournalPath& journal_path, const TradeLimits& limits) {
    return TradeRun(connection, config, trade, output, journal_path, limits).run();
}

}  // namespace quennet::cli
