#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "journal/journal.hpp"
#include "support/failing_vfs.hpp"

namespace quennet::journal {
namespace {

namespace fs = std::filesystem;

class JournalFile : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("quennet-journal-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        path_ = dir_ / "sub" / "journal.sqlite3";
    }
    void TearDown() override { fs::remove_all(dir_); }

    static Entry entry(std::string symbol, std::int64_t decided_us, std::optional<std::string> request_id = {}) {
        Entry e;
        e.decided_us = decided_us;
        e.broker = "dxtrade";
        e.account = "4718203";
        e.action = "buy";
        e.symbol = std::move(symbol);
        e.side = "BUY";
        e.type = "LIMIT";
        e.quantity = 10;
        e.limit_price = 150.25;
        e.time_in_force = "DAY";
        e.request_id = std::move(request_id);
        e.source = "cli";
        e.process_id = 4242;
        return e;
    }

    // Runs one statement on the file through a connection of the test's own.
    std::string sql(const std::string& statement) {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(path_.string().c_str(), &db), SQLITE_OK);
        std::string answer;
        char* error = nullptr;
        sqlite3_exec(
            db, statement.c_str(),
            [](void* out, int, char** values, char**) {
                *static_cast<std::string*>(out) = values[0] != nullptr ? values[0] : "NULL";
                return 0;
            },
            &answer, &error);
        if (error != nullptr) {
            answer = error;
            sqlite3_free(error);
        }
        sqlite3_close(db);
        return answer;
    }

    fs::path dir_;
    fs::path path_;
};

TEST_F(JournalFile, IsCreatedPrivateInWalModeWithItsSchemaVersion) {
    auto journal = Journal::open(path_);
    ASSERT_TRUE(journal.has_value()) << journal.error();
    EXPECT_EQ(sql("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(sql("PRAGMA user_version"), std::to_string(kSchemaVersion));
    ASSERT_TRUE(journal->write_entry(entry("AAPL", 1)).has_value());
#ifndef _WIN32
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((path_.string() + "-wal").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the write-ahead log keeps the file's own permissions";
#endif
    // Opening it again changes nothing.
    journal = Journal::open(path_);
    ASSERT_TRUE(journal.has_value()) << journal.error();
    EXPECT_EQ(sql("SELECT count(*) FROM orders"), "1");
}

TEST_F(JournalFile, KeepsEachRowWithItsOutcomeAndListsThemNewestFirst) {
    auto journal = Journal::open(path_);
    ASSERT_TRUE(journal.has_value()) << journal.error();
    auto first = journal->write_entry(entry("AAPL", 1'000'000, "gwt-uid-1234-abc"));
    ASSERT_TRUE(first.has_value()) << first.error();
    auto second = journal->write_entry(entry("MSFT", 3'000'000), [](std::int64_t id) {
        return std::optional<std::string>("quennet-cli:2001:1004:" + std::to_string(id));
    });
    ASSERT_TRUE(second.has_value()) << second.error();
    auto third = journal->write_entry(entry("TSLA", 2'000'000));
    ASSERT_TRUE(third.has_value());
    ASSERT_TRUE(journal->update(*first, {.outcome = Outcome::Filled, .broker_order_id = "700001", .filled_quantity = 10,
                                         .fill_price = 150.02, .wire_us = 1'001'200, .ack_us = 1'034'000})
                    .has_value());
    ASSERT_TRUE(journal->update(*third, {.outcome = Outcome::Unknown, .reason = "the stream ended"}).has_value());

    std::vector<Row> rows;
    ASSERT_TRUE(journal->list({}, [&](const Row& row) { rows.push_back(row); }).has_value());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].symbol, "MSFT");
    EXPECT_EQ(rows[0].order_ref, "quennet-cli:2001:1004:" + std::to_string(*second));
    EXPECT_EQ(rows[0].outcome, Outcome::Pending);
    EXPECT_EQ(rows[1].symbol, "TSLA");
    EXPECT_EQ(rows[1].reason, "the stream ended");
    EXPECT_EQ(rows[2].symbol, "AAPL");
    EXPECT_EQ(rows[2].outcome, Outcome::Filled);
    EXPECT_EQ(rows[2].broker_order_id, "700001");
    EXPECT_EQ(rows[2].fill_price, 150.02);
    EXPECT_EQ(rows[2].wire_us, 1'001'200);
    EXPECT_EQ(rows[2].limit_price, 150.25);
    EXPECT_EQ(rows[2].request_id, "gwt-uid-1234-abc");
    EXPECT_EQ(rows[2].process_id, 4242);

    rows.clear();
    ASSERT_TRUE(journal->list({.since_us = 2'000'000, .limit = 1}, [&](const Row& row) { rows.push_back(row); }));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].symbol, "MSFT");

    auto open = journal->open_rows("dxtrade", "4718203");
    ASSERT_TRUE(open.has_value());
    ASSERT_EQ(open->size(), 2u);
    EXPECT_EQ((*open)[0].symbol, "MSFT");  // oldest row id first
    EXPECT_EQ((*open)[1].symbol, "TSLA");
    EXPECT_TRUE(journal->open_rows("ibkr", "4718203")->empty());

    EXPECT_EQ(journal->request_id_used("gwt-uid-1234-abc"), true);
    EXPECT_EQ(journal->request_id_used("gwt-uid-1235-abc"), false);
    // A request id is never written twice for one broker.
    auto again = journal->write_entry(entry("AAPL", 4'000'000, "gwt-uid-1234-abc"));
    ASSERT_FALSE(again.has_value());
    EXPECT_NE(again.error().find("UNIQUE"), std::string::npos) << again.error();
    EXPECT_EQ(journal->integrity_check(), "ok");
}

TEST_F(JournalFile, RefusesADamagedFileAndOneOfANewerSchema) {
    fs::create_directories(path_.parent_path());
    {
        std::ofstream out(path_, std::ios::binary);
        out << std::string(4096, 'x');
    }
    auto damaged = Journal::open(path_);
    ASSERT_FALSE(damaged.has_value());
    EXPECT_EQ(damaged.error(), "file is not a database");

    fs::remove(path_);
    ASSERT_TRUE(Journal::open(path_).has_value());
    sql("PRAGMA user_version = 7");
    auto newer = Journal::open(path_);
    ASSERT_FALSE(newer.has_value());
    EXPECT_EQ(newer.error(), "the journal's schema version 7 is newer than this program's (1)");
    EXPECT_FALSE(Journal::open(path_, {.read_only = true}).has_value());
}

TEST_F(JournalFile, AWriteThatFailsOnTheDiskFailsTheEntryAndLeavesNoRow) {
    auto& fault = test::failing_vfs("quennet-failing");
    auto journal = Journal::open(path_, {.vfs = "quennet-failing"});
    ASSERT_TRUE(journal.has_value()) << journal.error();
    ASSERT_TRUE(journal->write_entry(entry("AAPL", 1)).has_value());
    struct Case {
        test::WriteFault fault;
        const char* reason;
    };
    for (const Case& c : {Case{test::WriteFault::DiskFull, "database or disk is full"},
                          Case{test::WriteFault::IoError, "disk I/O error"}}) {
        fault = c.fault;
        auto written = journal->write_entry(entry("MSFT", 2));
        fault = test::WriteFault::None;
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error(), c.reason);
    }
    journal = Journal::open(path_);
    ASSERT_TRUE(journal.has_value()) << journal.error();
    EXPECT_EQ(sql("SELECT group_concat(symbol) FROM orders"), "AAPL");
    EXPECT_EQ(journal->integrity_check(), "ok");
}

TEST_F(JournalFile, AWriterThatHoldsTheFilePastTheTimeOutFailsTheEntry) {
    auto journal = Journal::open(path_, {.busy_timeout = std::chrono::milliseconds(200)});
    ASSERT_TRUE(journal.has_value()) << journal.error();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path_.string().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO orders (decided_us, broker, account, action, symbol,"
                                  " side, type, time_in_force, source, process_id) VALUES (1, 'ibkr', 'U1', 'buy',"
                                  " 'X', 'BUY', 'LIMIT', 'DAY', 'tui', 1)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    const auto started = std::chrono::steady_clock::now();
    auto written = journal->write_entry(entry("AAPL", 1));
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), "database is locked");
    EXPECT_GE(waited, std::chrono::milliseconds(150));
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // Once the other writer is done, the entry goes in.
    EXPECT_TRUE(journal->write_entry(entry("AAPL", 1)).has_value());
}

TEST_F(JournalFile, WritersAtTheSameTimeLoseNoRow) {
    ASSERT_TRUE(Journal::open(path_).has_value());
    constexpr int kWriters = 4;
    constexpr int kRows = 50;
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            auto journal = Journal::open(path_);
            if (!journal) {
                ++failures;
                return;
            }
            for (int i = 0; i < kRows; ++i) {
                auto id = journal->write_entry(entry("W" + std::to_string(w), i));
                if (!id || !journal->update(*id, {.outcome = Outcome::Working})) ++failures;
            }
        });
    }
    for (auto& t : writers) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(sql("SELECT count(*) FROM orders WHERE outcome = 'working'"), std::to_string(kWriters * kRows));
}

}  // namespace
}  // namespace quennet::journal
