// Exercises the SQLite library a build links, the way the order journal uses it: a database file in
// a fresh temporary folder, write-ahead logging with synchronous=FULL, rows written in transactions,
// and a second connection of the same process reading and writing while the first one writes
// (busy_timeout). Prints "ok: ..." or "FAILED: ..." per step and exits with 1 when a step failed.
//
//   sqlite_probe                      the checks
//   sqlite_probe --compile-options    the library's PRAGMA compile_options, one a line
//   sqlite_probe --write FILE NAME N [START]
//                                     N transactions of one row each into FILE (made if missing),
//                                     writer NAME, reading the row count after each, then
//                                     "rows: <count>"; with START, only once START writers are
//                                     ready, so that several processes write at the same time
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

int failures = 0;

void check(bool good, const std::string& what) {
  std::printf("%s: %s\n", good ? "ok" : "FAILED", what.c_str());
  if (!good) ++failures;
}

struct Connection {
  sqlite3* db = nullptr;
  explicit Connection(const fs::path& file) {
    const std::string name = file.u8string();
    if (sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
      std::printf("FAILED: open %s: %s\n", name.c_str(), db ? sqlite3_errmsg(db) : "out of memory");
      std::exit(1);
    }
  }
  ~Connection() { sqlite3_close(db); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs SQL; the result code, with the message printed when it is not SQLITE_OK.
  int exec(const std::string& sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK && rc != SQLITE_BUSY) std::printf("  %s: %s\n", sql.c_str(), message ? message : "");
    sqlite3_free(message);
    return rc;
  }

  // The rows of a query, each row's columns joined with '|'; {"error: ..."} when it fails.
  std::vector<std::string> rows(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    std::vector<std::string> out;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      return {std::string("error: ") + sqlite3_errmsg(db)};
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        if (i) row += '|';
        const auto* text = sqlite3_column_text(stmt, i);
        row += text ? reinterpret_cast<const char*>(text) : "NULL";
      }
      out.push_back(row);
    }
    if (rc != SQLITE_DONE) out = {std::string("error: ") + sqlite3_errmsg(db)};
    sqlite3_finalize(stmt);
    return out;
  }

  std::string value(const std::string& sql) {
    const auto r = rows(sql);
    return r.empty() ? "(no row)" : r.front();
  }
  long long count() { return std::stoll("0" + value("SELECT count(*) FROM journal")); }
};

// Inserts `n` rows in one transaction of `c`; the result code of the commit (or of the first step
// that failed).
int insert_rows(Connection& c, int n, const std::string& writer) {
  int rc = c.exec("BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) return rc;
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(c.db, "INSERT INTO journal(writer, symbol, quantity, note) VALUES (?, ?, ?, ?)", -1,
                     &stmt, nullptr);
  for (int i = 0; i < n && rc == SQLITE_OK; ++i) {
    sqlite3_bind_text(stmt, 1, writer.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, "EUR/USD", -1, SQLITE_STATIC);
    sqlite3_bind_int64(stmt, 3, 1000 + i);
    sqlite3_bind_text(stmt, 4, "Zürich – 東京 ✓", -1, SQLITE_STATIC);
    rc = sqlite3_step(stmt) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(c.db);
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  if (rc != SQLITE_OK) {
    c.exec("ROLLBACK");
    return rc;
  }
  return c.exec("COMMIT");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--compile-options") {
    Connection memory(":memory:");
    for (const auto& option : memory.rows("PRAGMA compile_options")) std::printf("%s\n", option.c_str());
    return 0;
  }

  if ((argc == 5 || argc == 6) && std::string_view(argv[1]) == "--write") {
    Connection c(fs::u8path(argv[2]));
    sqlite3_busy_timeout(c.db, 10000);
    const std::string writer = argv[3];
    const int n = std::atoi(argv[4]);
    check(c.value("PRAGMA journal_mode=WAL") == "wal", writer + ": PRAGMA journal_mode=WAL answers wal");
    c.exec("PRAGMA synchronous=FULL");
    c.exec("CREATE TABLE IF NOT EXISTS journal(id INTEGER PRIMARY KEY, writer TEXT NOT NULL, "
           "symbol TEXT NOT NULL, quantity INTEGER NOT NULL, note TEXT)");
    if (argc == 6) {
      const std::string start = argv[5];
      c.exec("CREATE TABLE IF NOT EXISTS ready(writer TEXT PRIMARY KEY)");
      c.exec("INSERT OR IGNORE INTO ready VALUES ('" + writer + "')");
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (c.value("SELECT count(*) >= " + start + " FROM ready") != "1" && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    int failed = 0, went_back = 0;
    long long last = 0;
    for (int i = 0; i < n; ++i) {
      if (insert_rows(c, 1, writer) != SQLITE_OK) ++failed;
      const long long now = c.count();
      if (now <= last) ++went_back;  // its own row at least was added since the last read
      last = now;
    }
    check(failed == 0 && went_back == 0, writer + ": " + std::to_string(n) + " transactions commit (failed: " +
                                             std::to_string(failed) + "), counts only grow");
    check(c.value("PRAGMA integrity_check") == "ok", writer + ": PRAGMA integrity_check answers ok");
    std::printf("rows: %lld\n", c.count());
    return failures ? 1 : 0;
  }

  std::printf("SQLite %s (%s), threadsafe=%d\n", sqlite3_libversion(), sqlite3_sourceid(), sqlite3_threadsafe());
  check(sqlite3_threadsafe() == 1, "the library is built thread-safe (serialized)");

  std::random_device random;
  const fs::path folder = fs::temp_directory_path() / ("quennet-sqlite-" + std::to_string(random()));
  fs::create_directories(folder);
  const fs::path file = folder / "journal.sqlite3";
  std::printf("database: %s\n", file.u8string().c_str());
  {
    Connection a(file);
    check(a.value("PRAGMA journal_mode=WAL") == "wal", "PRAGMA journal_mode=WAL answers wal");
    a.exec("PRAGMA synchronous=FULL");
    check(a.value("PRAGMA synchronous") == "2", "PRAGMA synchronous reads back FULL (2)");
    check(a.exec("CREATE TABLE journal(id INTEGER PRIMARY KEY, writer TEXT NOT NULL, symbol TEXT NOT NULL, "
                 "quantity INTEGER NOT NULL, note TEXT)") == SQLITE_OK,
          "CREATE TABLE");
    check(insert_rows(a, 100, "first") == SQLITE_OK, "100 rows inserted in one transaction");
    check(a.value("SELECT count(*), sum(quantity) FROM journal") == "100|104950", "the rows read back (count, sum)");
    check(a.value("SELECT note FROM journal WHERE id = 42") == "Zürich – 東京 ✓", "UTF-8 text reads back unchanged");
    check(fs::exists(folder / "journal.sqlite3-wal") && fs::exists(folder / "journal.sqlite3-shm"),
          "the -wal and -shm files are there beside the database");

    // A second connection: it reads the last committed state while the first one holds a write
    // transaction open, and its own write waits for that one (busy_timeout) rather than failing.
    Connection b(file);
    sqlite3_busy_timeout(b.db, 300);
    a.exec("BEGIN IMMEDIATE");
    a.exec("INSERT INTO journal(writer, symbol, quantity) VALUES ('first', 'open', 1)");
    check(b.count() == 100, "a reader sees the committed rows while a write transaction is open");
    const auto before = std::chrono::steady_clock::now();
    const int busy = b.exec("BEGIN IMMEDIATE");
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);
    check(busy == SQLITE_BUSY && waited.count() >= 250,
          "a second writer waits out its busy_timeout (300 ms) and gets SQLITE_BUSY (waited " +
              std::to_string(waited.count()) + " ms, code " + std::to_string(busy) + ")");
    a.exec("COMMIT");
    check(b.count() == 101, "the reader sees the row once it is committed");

    // Both connections writing at once, the first from another thread, the second reading between
    // its own writes: with busy_timeout every transaction gets through and reads never go back.
    sqlite3_busy_timeout(a.db, 5000);
    sqlite3_busy_timeout(b.db, 5000);
    std::atomic<int> thread_failures{0};
    std::atomic<bool> done{false};
    std::thread writer([&] {
      for (int i = 0; i < 100; ++i)
        if (insert_rows(a, 5, "thread") != SQLITE_OK) ++thread_failures;
      done = true;
    });
    int main_failures = 0, reads = 0, went_back = 0;
    long long last = 0;
    for (int i = 0; i < 100; ++i) {
      if (insert_rows(b, 1, "main") != SQLITE_OK) ++main_failures;
      const long long now = b.count();
      if (now < last) ++went_back;
      last = now;
      ++reads;
    }
    writer.join();
    check(thread_failures == 0 && main_failures == 0,
          "200 transactions from two connections at once all commit (failed: " +
              std::to_string(thread_failures + main_failures) + ")");
    check(went_back == 0, "the reading connection's counts never go back (" + std::to_string(reads) + " reads)");
    check(b.value("SELECT count(*) FROM journal WHERE writer = 'thread'") == "500" &&
              b.value("SELECT count(*) FROM journal WHERE writer = 'main'") == "100" && b.count() == 701,
          "every row of both writers is there (701)");

    check(a.value("PRAGMA integrity_check") == "ok", "PRAGMA integrity_check answers ok");
    check(a.value("PRAGMA wal_checkpoint(TRUNCATE)").rfind("0|", 0) == 0, "a TRUNCATE checkpoint completes");
    check(a.exec("DELETE FROM journal WHERE writer = 'main' ORDER BY id LIMIT 10") == SQLITE_OK &&
              sqlite3_changes(a.db) == 10,
          "DELETE ... ORDER BY ... LIMIT 10 deletes 10 rows (SQLITE_ENABLE_UPDATE_DELETE_LIMIT)");
  }
  {
    Connection again(file);
    check(again.value("PRAGMA journal_mode") == "wal", "the database reopens in WAL mode");
    check(again.count() == 691 && again.value("PRAGMA integrity_check") == "ok",
          "after reopening: 691 rows, integrity_check ok");
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  check(!fs::exists(folder), "the temporary folder is removed (no file left open)");

  if (failures) {
    std::printf("sqlite_probe: %d failed\n", failures);
    return 1;
  }
  std::printf("sqlite_probe: all passed\n");
  return 0;
}
