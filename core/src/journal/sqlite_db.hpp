#pragma once

// The one place that speaks to SQLite: a connection and its prepared statements, with every
// failure turned into SQLite's own text ("database is locked", "disk I/O error", ...).

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace quennet::journal::detail {

template <class T>
using DbResult = std::expected<T, std::string>;

class Statement;

class Database {
public:
    struct Options {
        std::chrono::milliseconds busy_timeout{5000};
        // The SQLite VFS to open the file through; empty: the system's default.
        std::string vfs;
        bool read_only = false;
    };

    [[nodiscard]] static DbResult<Database> open(const std::filesystem::path& path, const Options& options);

    Database(Database&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    // Runs statements that return no rows.
    [[nodiscard]] DbResult<void> exec(const char* sql);
    [[nodiscard]] DbResult<Statement> prepare(std::string_view sql);
    [[nodiscard]] std::int64_t last_insert_id() const;
    // Keeps the write-ahead log file when the last connection closes (SQLITE_FCNTL_PERSIST_WAL).
    [[nodiscard]] DbResult<void> persist_wal();
    // The first column of the first row of a one-value query.
    [[nodiscard]] DbResult<std::int64_t> query_int(const char* sql);
    [[nodiscard]] DbResult<std::string> query_text(const char* sql);

private:
    explicit Database(sqlite3* db) : db_(db) {}
    [[nodiscard]] std::string error_text() const;
    sqlite3* db_ = nullptr;
    friend class Statement;
};

class Statement {
public:
    Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) { other.stmt_ = nullptr; }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& operator=(Statement&&) = delete;
    ~Statement();

    // Parameters count from 1; an absent value binds NULL.
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view value);
    Statement& bind(int index, const std::optional<std::string>& value);
    Statement& bind(int index, const std::optional<double>& value);
    Statement& bind(int index, const std::optional<std::int64_t>& value);
    Statement& bind_null(int index);

    // The next row: true when there is one, false when done.
    [[nodiscard]] DbResult<bool> step();
    // Runs a statement that returns no rows.
    [[nodiscard]] DbResult<void> run();
    void reset();

    [[nodiscard]] bool is_null(int column) const;
    [[nodiscard]] std::int64_t int_at(int column) const;
    [[nodiscard]] double real_at(int column) const;
    [[nodiscard]] std::string text_at(int column) const;
    [[nodiscard]] std::optional<std::string> optional_text(int column) const;
    [[nodiscard]] std::optional<double> optional_real(int column) const;
    [[nodiscard]] std::optional<std::int64_t> optional_int(int column) const;

private:
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    sqlite3* db_;
    sqlite3_stmt* stmt_;
    friend class Database;
};

}  // namespace quennet::journal::detail
