#pragma once

// The order journal: one SQLite file in which every order, cancel and close is written, durably,
// before its request leaves, and in which its outcome is filled in as it becomes known. Several
// processes may write to it at once (a busy time-out, never a lost row); a process killed at any
// point leaves a consistent file with at most its last row still pending.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "journal/journal_row.hpp"
#include "journal/sqlite_db.hpp"

namespace quennet::journal {

template <class T>
using JournalResult = std::expected<T, std::string>;

// The file's schema version this program writes.
inline constexpr std::int64_t kSchemaVersion = 1;

struct OpenOptions {
    // How long a write waits for another writer (the CLI and an open terminal) to finish.
    std::chrono::milliseconds busy_timeout{5000};
    std::string vfs;  // the SQLite VFS to use; empty: the system's (tests give a failing one)
    // Opens an existing file for reading only: nothing is created or migrated.
    bool read_only = false;
};

// Which rows a listing shows, newest first.
struct Query {
    std::optional<std::int64_t> since_us;  // decided at or after
    bool open_only = false;                // pending and unknown rows only
    std::optional<std::int64_t> limit;     // the newest so many
};

class Journal {
public:
    // Opens the journal file, creating it (readable and writable by its owner only) and its schema
    // when missing, and bringing an older schema up to date. Fails with the reason: a damaged
    // file, a newer schema, a folder that cannot be written.
    [[nodiscard]] static JournalResult<Journal> open(const std::filesystem::path& path, const OpenOptions& options = {});

    // Writes `entry` as a pending row and commits it to disk (synchronous=FULL) before returning
    // its id. `order_ref_of`, when given, makes the broker reference of the order from the row's
    // id; it is written in the same transaction.
    [[nodiscard]] JournalResult<std::int64_t> write_entry(
        const Entry& entry, const std::function<std::optional<std::string>(std::int64_t id)>& order_ref_of = {});

    // Fills in what became known of row `id`.
    [[nodiscard]] JournalResult<void> update(std::int64_t id, const Update& update);

    // Whether a row was written with this request id.
    [[nodiscard]] JournalResult<bool> request_id_used(const std::string& request_id);

    // The pending and unknown rows of one account at one broker, oldest first.
    [[nodiscard]] JournalResult<std::vector<Row>> open_rows(const std::string& broker, const std::string& account);

    // Rows as `query` asks, newest first, handed to `each` one by one.
    [[nodiscard]] JournalResult<void> list(const Query& query, const std::function<void(const Row&)>& each);

    // PRAGMA integrity_check's answer ("ok").
    [[nodiscard]] JournalResult<std::string> integrity_check();

private:
    explicit Journal(detail::Database db) : db_(std::move(db)) {}
    [[nodiscard]] JournalResult<void> migrate();
    detail::Database db_;
};

// Microseconds since 1970 (UTC) of a clock reading.
[[nodiscard]] std::int64_t unix_us(std::chrono::system_clock::time_point at);

// A row's instant as this machine's clock shows it: "2026-12-18 14:03:07".
[[nodiscard]] std::string local_time(std::int64_t us);

}  // namespace quennet::journal
