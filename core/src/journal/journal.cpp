#include "journal/journal.hpp"

#include <array>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "platform/process.hpp"
#include "platform/time_zone.hpp"

namespace quennet::journal {
namespace {

using detail::Database;
using detail::Statement;

constexpr std::array<std::pair<Outcome, std::string_view>, 8> kOutcomes{{
    {Outcome::Pending, "pending"},
    {Outcome::NotSent, "not_sent"},
    {Outcome::Rejected, "rejected"},
    {Outcome::Working, "working"},
    {Outcome::Accepted, "accepted"},
    {Outcome::Filled, "filled"},
    {Outcome::Cancelled, "cancelled"},
    {Outcome::Unknown, "unknown"},
}};

// Each step brings the schema from its index to the next version, in one transaction.
constexpr std::array<const char*, 1> kMigrations{
    // 0 -> 1
    "CREATE TABLE orders ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " decided_us INTEGER NOT NULL,"
    " broker TEXT NOT NULL,"
    " account TEXT NOT NULL,"
    " action TEXT NOT NULL,"
    " symbol TEXT NOT NULL,"
    " side TEXT NOT NULL,"
    " type TEXT NOT NULL,"
    " quantity REAL,"
    " limit_price REAL,"
    " time_in_force TEXT NOT NULL,"
    " request_id TEXT,"
    " order_id TEXT,"
    " order_ref TEXT,"
    " source TEXT NOT NULL,"
    " process_id INTEGER NOT NULL,"
    " outcome TEXT NOT NULL DEFAULT 'pending',"
    " reason TEXT,"
    " broker_order_id TEXT,"
    " filled_quantity REAL,"
    " fill_price REAL,"
    " wire_us INTEGER,"
    " ack_us INTEGER);"
    "CREATE INDEX orders_by_time ON orders(decided_us);"
    "CREATE INDEX orders_open ON orders(broker, account) WHERE outcome IN ('pending', 'unknown');"
    "CREATE UNIQUE INDEX orders_by_request ON orders(broker, request_id) WHERE request_id IS NOT NULL;",
};
static_assert(kMigrations.size() == kSchemaVersion);

constexpr const char* kColumns =
    "id, decided_us, broker, account, action, symbol, side, type, quantity, limit_price, time_in_force, request_id,"
    " order_id, order_ref, source, process_id, outcome, reason, broker_order_id, filled_quantity, fill_price, wire_us,"
    " ack_us";

Row read_row(const Statement& s) {
    Row row;
    row.id = s.int_at(0);
    row.decided_us = s.int_at(1);
    row.broker = s.text_at(2);
    row.account = s.text_at(3);
    row.action = s.text_at(4);
    row.symbol = s.text_at(5);
    row.side = s.text_at(6);
    row.type = s.text_at(7);
    row.quantity = s.optional_real(8);
    row.limit_price = s.optional_real(9);
    row.time_in_force = s.text_at(10);
    row.request_id = s.optional_text(11);
    row.order_id = s.optional_text(12);
    row.order_ref = s.optional_text(13);
    row.source = s.text_at(14);
    row.process_id = s.int_at(15);
    // A text this program does not know (a later version's) reads as unknown: never as settled.
    row.outcome = outcome_from_text(s.text_at(16)).value_or(Outcome::Unknown);
    row.reason = s.optional_text(17);
    row.broker_order_id = s.optional_text(18);
    row.filled_quantity = s.optional_real(19);
    row.fill_price = s.optional_real(20);
    row.wire_us = s.optional_int(21);
    row.ack_us = s.optional_int(22);
    return row;
}

// Rolls back an open transaction unless it was committed.
class Transaction {
public:
    explicit Transaction(Database& db) : db_(db) {}
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction() {
        if (open_) (void)db_.exec("ROLLBACK");
    }
    JournalResult<void> begin() {
        auto begun = db_.exec("BEGIN IMMEDIATE");
        if (begun) open_ = true;
        return begun;
    }
    JournalResult<void> commit() {
        auto committed = db_.exec("COMMIT");
        if (committed) open_ = false;
        return committed;
    }

private:
    Database& db_;
    bool open_ = false;
};

template <class T>
std::unexpected<std::string> failed(std::expected<T, std::string>& result) {
    return std::unexpected(std::move(result.error()));
}

}  // namespace

std::string_view outcome_text(Outcome outcome) {
    for (const auto& [value, text] : kOutcomes)
        if (value == outcome) return text;
    return "unknown";
}

std::optional<Outcome> outcome_from_text(std::string_view text) {
    for (const auto& [value, name] : kOutcomes)
        if (name == text) return value;
    return std::nullopt;
}

std::int64_t unix_us(std::chrono::system_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
}

std::string local_time(std::int64_t us) {
    using namespace std::chrono;
    const system_clock::time_point at{microseconds(us)};
    const auto local = floor<seconds>(at) + platform::utc_offset(at);
    const auto day = floor<days>(local);
    const year_month_day date{day};
    const hh_mm_ss<seconds> clock{local - day};
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock.hours().count(),
                       clock.minutes().count(), clock.seconds().count());
}

JournalResult<Journal> Journal::open(const std::filesystem::path& path, const OpenOptions& options) {
    if (!options.read_only) {
        if (auto made = platform::create_private_file(path); !made) return std::unexpected(std::move(made.error()));
    }
    auto db = Database::open(path, {.busy_timeout = options.busy_timeout, .vfs = options.vfs, .read_only = options.read_only});
    if (!db) return failed(db);
    Journal journal(std::move(*db));
    if (options.read_only) {
        // Reading a damaged file or one of a newer schema would show nothing sound.
        auto version = journal.db_.query_int("PRAGMA user_version");
        if (!version) return failed(version);
        if (*version > kSchemaVersion)
            return std::unexpected(fmt::format("the journal's schema version {} is newer than this program's ({})",
                                               *version, kSchemaVersion));
        if (*version < kSchemaVersion)
            return std::unexpected(fmt::format("the journal's schema version {} needs an update: write to it first", *version));
        return journal;
    }
    // The first read of the file: a file that is not a database fails here.
    auto mode = journal.db_.query_text("PRAGMA journal_mode=WAL");
    if (!mode) return failed(mode);
    // The log stays when the last connection closes, at the size it grew to, so that the next
    // process's commit overwrites pages of a file that exists: its sync then waits for those pages
    // alone, not for a new file, a longer file and its folder to reach the disk as well.
    if (auto kept = journal.db_.persist_wal(); !kept) return failed(kept);
    if (auto migrated = journal.migrate(); !migrated) return failed(migrated);
    return journal;
}

JournalResult<void> Journal::migrate() {
    // Up to date (the usual case): nothing to write, and no other writer to wait for.
    auto current = db_.query_int("PRAGMA user_version");
    if (!current) return failed(current);
    if (*current == kSchemaVersion) return {};
    Transaction transaction(db_);
    if (auto begun = transaction.begin(); !begun) return begun;
    auto version = db_.query_int("PRAGMA user_version");
    if (!version) return failed(version);
    if (*version > kSchemaVersion)
        return std::unexpected(
            fmt::format("the journal's schema version {} is newer than this program's ({})", *version, kSchemaVersion));
    if (*version == kSchemaVersion) return {};  // the transaction rolls back: nothing was written
    for (auto step = *version; step < kSchemaVersion; ++step) {
        if (auto done = db_.exec(kMigrations[static_cast<std::size_t>(step)]); !done) return done;
    }
    if (auto set = db_.exec(fmt::format("PRAGMA user_version = {}", kSchemaVersion).c_str()); !set) return set;
    return transaction.commit();
}

JournalResult<std::int64_t> Journal::write_entry(
    const Entry& entry, const std::function<std::optional<std::string>(std::int64_t id)>& order_ref_of) {
    // This row must be on disk before the request leaves: its commit waits for the disk.
    if (auto full = db_.exec("PRAGMA synchronous=FULL"); !full) return failed(full);
    Transaction transaction(db_);
    if (auto begun = transaction.begin(); !begun) return failed(begun);
    auto insert = db_.prepare(
        "INSERT INTO orders (decided_us, broker, account, action, symbol, side, type, quantity, limit_price,"
        " time_in_force, request_id, order_id, source, process_id, outcome)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'pending')");
    if (!insert) return failed(insert);
    insert->bind(1, entry.decided_us)
        .bind(2, std::string_view(entry.broker))
        .bind(3, std::string_view(entry.account))
        .bind(4, std::string_view(entry.action))
        .bind(5, std::string_view(entry.symbol))
        .bind(6, std::string_view(entry.side))
        .bind(7, std::string_view(entry.type))
        .bind(8, entry.quantity)
        .bind(9, entry.limit_price)
        .bind(10, std::string_view(entry.time_in_force))
        .bind(11, entry.request_id)
        .bind(12, entry.order_id)
        .bind(13, std::string_view(entry.source))
        .bind(14, entry.process_id);
    if (auto inserted = insert->run(); !inserted) return failed(inserted);
    const std::int64_t id = db_.last_insert_id();
    if (order_ref_of) {
        if (auto ref = order_ref_of(id)) {
            auto set = db_.prepare("UPDATE orders SET order_ref = ? WHERE id = ?");
            if (!set) return failed(set);
            set->bind(1, std::string_view(*ref)).bind(2, id);
            if (auto done = set->run(); !done) return failed(done);
        }
    }
    platform::crash_point("journal-before-commit");
    if (auto committed = transaction.commit(); !committed) return failed(committed);
    // What follows (the outcomes) may wait for the next checkpoint: a lost update leaves the row
    // open, and the next look at the broker decides it.
    (void)db_.exec("PRAGMA synchronous=NORMAL");
    return id;
}

JournalResult<void> Journal::update(std::int64_t id, const Update& update) {
    auto statement = db_.prepare(
        "UPDATE orders SET outcome = coalesce(?, outcome), reason = coalesce(?, reason),"
        " broker_order_id = coalesce(?, broker_order_id), filled_quantity = coalesce(?, filled_quantity),"
        " fill_price = coalesce(?, fill_price), wire_us = coalesce(?, wire_us), ack_us = coalesce(?, ack_us)"
        " WHERE id = ?");
    if (!statement) return failed(statement);
    std::optional<std::string> outcome;
    if (update.outcome) outcome = std::string(outcome_text(*update.outcome));
    statement->bind(1, outcome)
        .bind(2, update.reason)
        .bind(3, update.broker_order_id)
        .bind(4, update.filled_quantity)
        .bind(5, update.fill_price)
        .bind(6, update.wire_us)
        .bind(7, update.ack_us)
        .bind(8, id);
    return statement->run();
}

JournalResult<bool> Journal::request_id_used(const std::string& request_id) {
    auto statement = db_.prepare("SELECT 1 FROM orders WHERE request_id = ? LIMIT 1");
    if (!statement) return failed(statement);
    statement->bind(1, std::string_view(request_id));
    return statement->step();
}

JournalResult<std::vector<Row>> Journal::open_rows(const std::string& broker, const std::string& account) {
    auto statement = db_.prepare(fmt::format("SELECT {} FROM orders WHERE broker = ? AND account = ?"
                                             " AND outcome IN ('pending', 'unknown') ORDER BY id",
                                             kColumns));
    if (!statement) return failed(statement);
    statement->bind(1, std::string_view(broker)).bind(2, std::string_view(account));
    std::vector<Row> rows;
    for (;;) {
        auto row = statement->step();
        if (!row) return failed(row);
        if (!*row) break;
        rows.push_back(read_row(*statement));
    }
    return rows;
}

JournalResult<void> Journal::list(const Query& query, const std::function<void(const Row&)>& each) {
    std::string sql = fmt::format("SELECT {} FROM orders WHERE decided_us >= ?", kColumns);
    if (query.open_only) sql += " AND outcome IN ('pending', 'unknown')";
    sql += " ORDER BY decided_us DESC, id DESC";
    if (query.limit) sql += " LIMIT ?";
    auto statement = db_.prepare(sql);
    if (!statement) return failed(statement);
    statement->bind(1, query.since_us.value_or(std::numeric_limits<std::int64_t>::min()));
    if (query.limit) statement->bind(2, *query.limit);
    for (;;) {
        auto row = statement->step();
        if (!row) return failed(row);
        if (!*row) return {};
        each(read_row(*statement));
    }
}

JournalResult<std::string> Journal::integrity_check() { return db_.query_text("PRAGMA integrity_check"); }

}  // namespace quennet::journal
