#include "journal_command.hpp"

#include <charconv>
#include <chrono>
#include <cmath>
#include <iostream>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "journal/journal.hpp"
#include "journal/journal_file.hpp"
#include "records_json.hpp"
#include "trading/guards.hpp"
#include "trading/order_failure.hpp"
#include "trading/order_journal.hpp"

namespace quennet::cli {
namespace {

using journal::Row;

// Milliseconds between two instants of a row, as "1.2"; nothing when either is missing.
std::optional<double> span_ms(std::int64_t from_us, const std::optional<std::int64_t>& to_us) {
    if (!to_us) return std::nullopt;
    return static_cast<double>(*to_us - from_us) / 1000.0;
}

std::string ms_text(const std::optional<double>& ms) { return ms ? fmt::format("{:.1f}", *ms) : "-"; }

std::string utc_text(std::int64_t us) { return iso_time(us / 1000); }


// What the price column shows: the fill's price once filled, else the limit.
std::optional<double> shown_price(const Row& row) { return row.fill_price ? row.fill_price : row.limit_price; }

std::string broker_id(const Row& row) { return row.broker_order_id.value_or(row.order_id.value_or("-")); }

// A date "YYYY-MM-DD", as days since 1970.
std::optional<std::chrono::sys_days> parse_date(std::string_view text) {
    int y = 0;
    unsigned m = 0;
    unsigned d = 0;
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    auto read = [&](std::size_t at, std::size_t n, auto& out) {
        auto [end, ec] = std::from_chars(text.data() + at, text.data() + at + n, out);
        return ec == std::errc{} && end == text.data() + at + n;
    };
    if (!read(0, 4, y) || !read(5, 2, m) || !read(8, 2, d)) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
    if (!date.ok()) return std::nullopt;
    return std::chrono::sys_days(date);
}

// A CSV field: quoted when it holds a separator, a quote or a line end; a text that a spreadsheet
// would run as a formula (=, +, -, @ first) is kept as text with a leading apostrophe.
std::string csv_text(std::string_view text) {
    std::string field(text);
    if (!field.empty() && (field[0] == '=' || field[0] == '+' || field[0] == '-' || field[0] == '@' ||
                           field[0] == '\t' || field[0] == '\r'))
        field.insert(0, 1, '\'');
    if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
    std::string quoted = "\"";
    for (char c : field) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string csv_number(const std::optional<double>& value) {
    if (!value) return {};
    return trading::number_text(*value);
}

std::string csv_optional(const std::optional<std::string>& value) { return value ? csv_text(*value) : std::string(); }

constexpr const char* kCsvHeader =
    "id,decided_at,broker,account,source,action,symbol,side,type,quantity,limit_price,time_in_force,request_id,"
    "order_id,order_ref,outcome,reason,broker_order_id,filled_quantity,fill_price,on_wire_at,acknowledged_at,"
    "key_to_wire_ms,key_to_ack_ms\n";

void write_csv_row(std::string& out, const Row& row) {
    fmt::format_to(std::back_inserter(out), "{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{}\n",
                   row.id, utc_text(row.decided_us), csv_text(row.broker), csv_text(row.account), csv_text(row.source),
                   csv_text(row.action), csv_text(row.symbol), csv_text(row.side), csv_text(row.type),
                   csv_number(row.quantity), csv_number(row.limit_price), csv_text(row.time_in_force),
                   csv_optional(row.request_id), csv_optional(row.order_id), csv_optional(row.order_ref),
                   journal::outcome_text(row.outcome), csv_optional(row.reason), csv_optional(row.broker_order_id),
                   csv_number(row.filled_quantity), csv_number(row.fill_price),
                   row.wire_us ? utc_text(*row.wire_us) : std::string(),
                   row.ack_us ? utc_text(*row.ack_us) : std::string(),
                   row.wire_us ? fmt::format("{:.3f}", *span_ms(row.decided_us, row.wire_us)) : std::string(),
                   row.ack_us ? fmt::format("{:.3f}", *span_ms(row.decided_us, row.ack_us)) : std::string());
}

void write_json_row(JsonWriter& json, const Row& row) {
    const auto utc = [](const std::optional<std::int64_t>& us) {
        return us ? std::optional<std::string>(utc_text(*us)) : std::nullopt;
    };
    json.begin_object();
    json.member("id", row.id);
    json.member("decided_at", utc_text(row.decided_us));
    json.member("broker", row.broker);
    json.member("account_id", row.account);
    json.member("source", row.source);
    json.member("action", row.action);
    json.member("symbol", row.symbol);
    json.member("side", row.side.empty() ? std::nullopt : std::optional<std::string>(row.side));
    json.member("type", row.type.empty() ? std::nullopt : std::optional<std::string>(row.type));
    json.member("quantity", row.quantity);
    json.member("limit_price", row.limit_price);
    json.member("time_in_force", row.time_in_force.empty() ? std::nullopt : std::optional<std::string>(row.time_in_force));
    json.member("request_id", row.request_id);
    json.member("order_id", row.order_id);
    json.member("order_ref", row.order_ref);
    json.member("outcome", journal::outcome_text(row.outcome));
    json.member("reason", row.reason);
    json.member("broker_order_id", row.broker_order_id);
    json.member("filled_quantity", row.filled_quantity);
    json.member("fill_price", row.fill_price);
    json.member("on_wire_at", utc(row.wire_us));
    json.member("acknowledged_at", utc(row.ack_us));
    json.member("key_to_wire_ms", span_ms(row.decided_us, row.wire_us));
    json.member("key_to_ack_ms", span_ms(row.decided_us, row.ack_us));
    json.end_object();
}

constexpr const char* kTableFormat = "{:<19}  {:<10}  {:<10}  {:<8}  {:<6}  {:>8}  {:>10}  {:<9}  {:<10}  {:>8}  {:>8}\n";

void write_text_row(std::string& out, const Row& row) {
    const bool cancel = row.action == "cancel";
    fmt::format_to(std::back_inserter(out), kTableFormat, journal::local_time(row.decided_us), row.source, row.account,
                   row.symbol.empty() ? "-" : row.symbol, cancel ? "CANCEL" : row.side,
                   cancel ? "-" : trading::number_text(row.quantity), trading::number_text(shown_price(row)),
                   journal::outcome_text(row.outcome), broker_id(row), ms_text(span_ms(row.decided_us, row.wire_us)),
                   ms_text(span_ms(row.decided_us, row.ack_us)));
}

class JournalCommand : public Command {
public:
    void add_options(CLI::App& sub) override {
        sub.add_option("--since", since_, "Only orders decided on this day or later (local date)")
            ->option_text("YYYY-MM-DD");
        sub.add_option("--last", last_, "Only the newest N orders")->option_text("N");
        sub.add_flag("--unknown", unknown_, "Only orders whose state is still unknown (or pending)");
        sub.add_flag("--csv", csv_, "Print CSV for a spreadsheet instead of the table");
        sub.add_flag("--check", check_, "Connect first and decide the orders whose state is unknown");
    }

    std::optional<std::string> check(bool json) override {
        if (json && csv_) return std::string("--json and --csv cannot be used together");
        if (since_) {
            since_day_ = parse_date(*since_);
            if (!since_day_) return fmt::format("the date must read YYYY-MM-DD, not \"{}\"", *since_);
        }
        if (last_ && *last_ <= 0) return fmt::format("--last must be greater than zero, not {}", *last_);
        return std::nullopt;
    }

    bool needs_connection() const override { return check_; }

    int run(CommandContext& context) override {
        auto path = journal::journal_path(context.config_path);
        if (!path) return context.output.fail(Failure::Config, fmt::format("Error: {}", path.error().display()));
        auto opened = journal::Journal::open(*path);
        if (!opened)
            return context.output.fail(Failure::Journal,
                                       fmt::format("The order journal cannot be written: {}", opened.error()));
        auto account = trading::account_guard(context.connection.state, context.config.account, true);
        if (!account) return context.output.fail(Failure::AccountGuard, account.error());
        auto lines = trading::decide_open_rows(*opened, context.connection, account->id);
        context.connection.broker->disconnect();
        if (!lines)
            return context.output.fail(Failure::Connection,
                                       fmt::format("The journal's open orders could not be looked up: {}", lines.error()));
        for (const auto& line : *lines) std::cerr << line << '\n';
        std::cerr << std::flush;
        return show(*opened, context.output);
    }

    int run_without_connection(const std::optional<std::filesystem::path>& config_path, Output& output) override {
        auto path = journal::journal_path(config_path);
        if (!path) return output.fail(Failure::Config, fmt::format("Error: {}", path.error().display()));
        std::error_code ec;
        if (!std::filesystem::exists(*path, ec)) return show_empty(output);
        auto opened = journal::Journal::open(*path, {.read_only = true});
        if (!opened) return output.fail(Failure::Journal, fmt::format("The order journal cannot be read: {}", opened.error()));
        return show(*opened, output);
    }

private:
    journal::Query query() const {
        journal::Query q{.open_only = unknown_, .limit = last_};
        // A row's local date is at most 14 hours from its UTC date: read from a day early, and keep
        // the rows whose local date is on or after the one asked for.
        if (since_day_) q.since_us = journal::unix_us(*since_day_ - std::chrono::days(1));
        return q;
    }

    bool wanted(const Row& row) const { return !since_ || journal::local_time(row.decided_us).substr(0, 10) >= *since_; }

    // Writes the rows as they are read: a file of many rows never sits in memory whole.
    int show(journal::Journal& journal, Output& output) {
        std::string error;
        if (output.json()) {
            output.document([&](JsonWriter& json) {
                document_head(json, "journal");
                json.key("orders");
                json.begin_array();
                auto listed = journal.list(query(), [&](const Row& row) {
                    if (wanted(row)) write_json_row(json, row);
                });
                if (!listed) error = std::move(listed.error());
                json.end_array();
            });
        } else {
            std::string out = csv_ ? std::string(kCsvHeader) : table_head();
            auto listed = journal.list(query(), [&](const Row& row) {
                if (!wanted(row)) return;
                if (csv_) {
                    write_csv_row(out, row);
                } else {
                    write_text_row(out, row);
                }
                if (out.size() >= Output::kDocumentPiece) {
                    output.out() << out;
                    output.flush();
                    out.clear();
                }
            });
            if (!listed) error = std::move(listed.error());
            output.out() << out;
        }
        if (!error.empty()) return output.fail(Failure::Journal, fmt::format("The order journal cannot be read: {}", error));
        return 0;
    }

    // No journal yet: no rows.
    int show_empty(Output& output) {
        if (output.json()) {
            output.document([&](JsonWriter& json) {
                document_head(json, "journal");
                json.key("orders");
                json.begin_array();
                json.end_array();
            });
        } else {
            output.out() << (csv_ ? std::string(kCsvHeader) : table_head());
        }
        return 0;
    }

    static std::string table_head() {
        return fmt::format(kTableFormat, "Time", "Source", "Account", "Symbol", "Side", "Quantity", "Price", "Outcome",
                           "Broker id", "Wire ms", "Ack ms");
    }

    std::optional<std::string> since_;
    std::optional<std::chrono::sys_days> since_day_;
    std::optional<std::int64_t> last_;
    bool unknown_ = false;
    bool csv_ = false;
    bool check_ = false;
};

}  // namespace

std::unique_ptr<Command> make_journal_command() { return std::make_unique<JournalCommand>(); }

}  // namespace quennet::cli
