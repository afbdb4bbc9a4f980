#include "journal_rows.hpp"

#include <sqlite3.h>

namespace quennet::testing {

namespace {

struct Db {
    explicit Db(const std::filesystem::path& file) {
        if (sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            db = nullptr;
        }
    }
    ~Db() { sqlite3_close(db); }
    sqlite3* db = nullptr;
};

}  // namespace

std::vector<JournalRowText> journal_rows(const std::filesystem::path& file) {
    std::vector<JournalRowText> rows;
    Db db(file);
    if (db.db == nullptr) return rows;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db.db, "SELECT * FROM orders ORDER BY id", -1, &stmt, nullptr) != SQLITE_OK) return rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        JournalRowText row;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
            row[sqlite3_column_name(stmt, c)] = text != nullptr ? std::optional<std::string>(text) : std::nullopt;
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return rows;
}

std::string journal_integrity(const std::filesystem::path& file) {
    Db db(file);
    if (db.db == nullptr) return "cannot open";
    sqlite3_stmt* stmt = nullptr;
    std::string answer = "no answer";
    if (sqlite3_prepare_v2(db.db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        answer = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return answer;
}

}  // namespace quennet::testing
