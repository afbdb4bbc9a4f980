// The order journal of the real quennet-cli with broker_type = "ibkr", against the TWS gateway
// simulator: every order that reaches the gateway has its row, written before it left and naming
// the order reference the gateway saw; an order whose fate was unknown is decided by the next
// command, as placed or as not placed; and a process killed at any point leaves a sound file.
#include <chrono>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "journal_rows.hpp"
#include "support/json_schema.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/text_file.hpp"
#include "tws_gateway.hpp"

namespace quennet {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::lines_of;
using testing::ProcessResult;

constexpr int kPlaceOrder = 3;
constexpr const char* kPaper = "DU111111";

sim::TwsScenario scenario() {
    sim::TwsScenario s;
    s.accounts = {kPaper};
    s.next_valid_id = 1000;
    sim::TwsMarketData aapl;
    aapl.symbol = "AAPL";
    aapl.bid = 189.5;
    aapl.ask = 189.52;
    aapl.last = 189.51;
    s.market_data = {aapl};
    s.reject_symbols = {"BADCO"};
    return s;
}

struct Gateway {
    explicit Gateway(sim::TwsScenario s = scenario()) : sim(std::move(s)) {
        port = sim.start(0).value_or(0);
        EXPECT_NE(port, 0);
        config = dir.write("config.toml",
                           fmt::format("[broker]\nbroker_type = \"ibkr\"\nbase_url = \"ibkr-gateway\"\n"
                                       "gateway_address = \"127.0.0.1:{}\"\nclient_id = 2001\n[account]\nid = \"{}\"\n",
                                       port, kPaper));
    }

    ProcessResult run(std::vector<std::string> args, std::map<std::string, std::optional<std::string>> env = {},
                      std::chrono::milliseconds timeout = 60s) const {
        args.insert(args.begin(), {QUENNET_CLI_PATH, "-c", config.string()});
        testing::ProcessOptions o;
        o.env = std::move(env);
        o.env.emplace("APPDATA", std::nullopt);
        o.env.emplace("XDG_CONFIG_HOME", std::nullopt);
        o.env.emplace("HOME", std::nullopt);
        o.env.emplace("QUENNET_DEBUG", std::nullopt);
        o.env.emplace("TZ", "UTC");
        o.timeout = timeout;
        return testing::run_process(args, o);
    }

    std::vector<sim::TwsRequest> placed() const {
        std::vector<sim::TwsRequest> out;
        for (auto& r : sim.requests())
            if (r.message_id() == kPlaceOrder) out.push_back(std::move(r));
        return out;
    }

    [[nodiscard]] std::filesystem::path journal() const { return dir.path() / "journal.sqlite3"; }
    [[nodiscard]] std::vector<testing::JournalRowText> rows() const { return testing::journal_rows(journal()); }

    testing::TempDir dir;
    sim::TwsGateway sim;
    int port = 0;
    std::filesystem::path config;
};

// The command's own lines on standard error, without the connection's "[ibkr] ..." diagnostics.
std::vector<std::string> messages(const std::string& err) {
    std::vector<std::string> out;
    for (auto& line : lines_of(err))
        if (!line.starts_with("[ibkr] ")) out.push_back(std::move(line));
    return out;
}

std::string text(const std::optional<std::string>& value) { return value.value_or("NULL"); }

TEST(JournalIbkr, EveryOrderThatLeavesHasItsRowAndNothingElseHasOne) {
    Gateway g;
    // A preview writes nothing (not even the file); an order the size guard refuses, no row.
    auto preview = g.run({"buy", "AAPL", "10", "--limit", "150"});
    EXPECT_EQ(preview.exit_status, 0) << preview.err;
    EXPECT_FALSE(std::filesystem::exists(g.journal()));
    auto refused = g.run({"buy", "AAPL", "20000", "--limit", "150", "--submit"});
    EXPECT_EQ(refused.exit_status, 1) << refused.err;
    EXPECT_TRUE(g.rows().empty());

    auto sent = g.run({"buy", "AAPL", "10", "--limit", "150", "--submit"});
    ASSERT_EQ(sent.exit_status, 0) << sent.err;
    EXPECT_EQ(sent.out, "Connecting to ibkr-gateway...\nOrder 1000 working\n");
    auto rejected = g.run({"sell", "BADCO", "5", "--limit", "12.5", "--submit"});
    EXPECT_EQ(rejected.exit_status, 1) << rejected.err;
    auto refused_again = g.run({"buy", "AAPL", "20000", "--limit", "150", "--submit"});
    EXPECT_EQ(refused_again.exit_status, 1);

    auto placed = g.placed();
    ASSERT_EQ(placed.size(), 2u);
    auto rows = g.rows();
    ASSERT_EQ(rows.size(), 2u) << "a row for each order that left, none for the refused one";
    // The order reference on the wire names the client, the order id and the row.
    EXPECT_EQ(placed[0].fields[26], "quennet-cli:2001:1000:" + text(rows[0]["id"]));
    EXPECT_EQ(placed[1].fields[26], "quennet-cli:2001:1001:" + text(rows[1]["id"]));

    EXPECT_EQ(text(rows[0]["outcome"]), "working");
    EXPECT_EQ(text(rows[0]["broker_order_id"]), "1000");
    EXPECT_EQ(text(rows[0]["symbol"]), "AAPL");
    EXPECT_EQ(text(rows[0]["side"]), "BUY");
    EXPECT_EQ(text(rows[0]["source"]), "cli");
    EXPECT_EQ(text(rows[0]["account"]), kPaper);
    EXPECT_NE(rows[0]["wire_us"], std::nullopt);
    EXPECT_NE(rows[0]["ack_us"], std::nullopt);
    EXPECT_LE(std::stoll(text(rows[0]["decided_us"])), std::stoll(text(rows[0]["wire_us"])));
    EXPECT_LE(std::stoll(text(rows[0]["wire_us"])), std::stoll(text(rows[0]["ack_us"])));
    EXPECT_EQ(text(rows[1]["outcome"]), "rejected");
    EXPECT_NE(text(rows[1]["reason"]).find("error 201"), std::string::npos) << text(rows[1]["reason"]);

    // The journal reads back newest first, in each form; the JSON document keeps to the schema.
    auto listed = g.run({"--json", "journal"});
    ASSERT_EQ(listed.exit_status, 0) << listed.err;
    EXPECT_EQ(testing::schema_problems(listed.out, "journal_document"), "") << listed.out;
    json doc = json::parse(listed.out);
    ASSERT_EQ(doc["orders"].size(), 2u);
    EXPECT_EQ(doc["orders"][0]["outcome"], "rejected");
    EXPECT_EQ(doc["orders"][1]["order_ref"], placed[0].fields[26]);
    auto table = g.run({"journal"});
    ASSERT_EQ(table.exit_status, 0) << table.err;
    auto lines = lines_of(table.out);
    ASSERT_EQ(lines.size(), 3u) << table.out;
    EXPECT_TRUE(lines[0].starts_with("Time ")) << lines[0];
    EXPECT_NE(lines[1].find("BADCO"), std::string::npos);
    EXPECT_NE(lines[2].find(" working "), std::string::npos);
    auto csv = g.run({"journal", "--csv", "--last", "1"});
    ASSERT_EQ(csv.exit_status, 0) << csv.err;
    ASSERT_EQ(lines_of(csv.out).size(), 2u) << csv.out;
    EXPECT_TRUE(lines_of(csv.out)[1].starts_with(text(rows[1]["id"]) + ",")) << csv.out;
    auto unknown = g.run({"journal", "--unknown"});
    EXPECT_EQ(lines_of(unknown.out).size(), 1u) << unknown.out;
}

// The connection goes at the moment the order leaves. Whether the gateway placed it or not, the
// command ends with state unknown, and the next order command finds out and says so once.
TEST(JournalIbkr, AnUnknownOrderIsDecidedByTheNextCommand) {
    struct Case {
        const char* name;
        sim::TwsStepFault fault;
        std::string decided;  // what the next command says of it
        const char* outcome;
    };
    const std::vector<Case> cases = {
        {"dropped unread",
         {.message_id = kPlaceOrder, .action = sim::TwsStepAction::Reset, .times = 1},
         "Order sent at {} (BUY 1 AAPL) was not placed.",
         "not_sent"},
        {"placed, then cut",
         {.message_id = kPlaceOrder, .action = sim::TwsStepAction::Close, .after_messages = 1, .times = 1},
         "Order sent at {} (BUY 1 AAPL) whose state was unknown is working at the broker as 1000.",
         "working"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::TwsScenario s = scenario();
        s.faults.steps.push_back(c.fault);
        Gateway g(std::move(s));
        auto first = g.run({"buy", "AAPL", "1", "--limit", "150", "--submit"});
        EXPECT_EQ(first.exit_status, 3) << first.err;
        auto rows = g.rows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(text(rows[0]["outcome"]), "unknown");

        // The next order command (a preview is one) decides it; the one after has nothing to say.
        auto next = g.run({"sell", "AAPL", "1", "--limit", "160"});
        EXPECT_EQ(next.exit_status, 0) << next.err;
        const auto decided_us = std::stoll(text(rows[0]["decided_us"]));
        const std::time_t seconds = static_cast<std::time_t>(decided_us / 1'000'000);
        const std::string time = fmt::format("{:%H:%M:%S}", fmt::gmtime(seconds));
        EXPECT_EQ(messages(next.err), std::vector<std::string>{fmt::format(fmt::runtime(c.decided), time)}) << next.err;
        rows = g.rows();
        EXPECT_EQ(text(rows[0]["outcome"]), c.outcome);
        auto again = g.run({"sell", "AAPL", "1", "--limit", "160"});
        EXPECT_EQ(messages(again.err), std::vector<std::string>{}) << again.err;
        EXPECT_EQ(g.placed().size(), 1u) << "the decided order is never sent again";
    }
}

// A journal that cannot be written (a damaged file, another writer holding it past the busy
// time-out) refuses the order: nothing reaches the gateway.
TEST(JournalIbkr, AJournalThatCannotBeWrittenSendsNothing) {
    Gateway g;
    {
        std::ofstream damaged(g.journal(), std::ios::binary);
        damaged << std::string(8192, '\x5a');
    }
    auto r = g.run({"buy", "AAPL", "1", "--limit", "150", "--submit"});
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_EQ(messages(r.err), std::vector<std::string>{
                                   "Refused: the order journal cannot be written: file is not a database. Nothing was sent."});

    std::filesystem::remove(g.journal());
    ASSERT_EQ(g.run({"journal"}).exit_status, 0);
    ASSERT_EQ(g.run({"buy", "AAPL", "1", "--limit", "150", "--submit"}).exit_status, 0);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(g.journal().string().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; UPDATE orders SET reason = 'held'", nullptr, nullptr, nullptr), SQLITE_OK);
    r = g.run({"buy", "AAPL", "2", "--limit", "150", "--submit"});
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_EQ(messages(r.err), std::vector<std::string>{
                                   "Refused: the order journal cannot be written: database is locked. Nothing was sent."});
    EXPECT_EQ(g.placed().size(), 1u) << "only the order sent while the journal could be written";
}

// A process killed at each point that matters of sending an order, and at random instants: the
// file stays sound, every order the gateway saw has its row, and the next command decides what
// each killed run left open.
TEST(JournalIbkr, AProcessKilledAtAnyPointLeavesEveryOrderInTheJournal) {
    sim::TwsScenario s = scenario();
    s.fill_orders = true;  // fills arrive with the acknowledgement
    Gateway g(std::move(s));
    const std::vector<std::string> points = {"journal-before-commit", "order-before-send", "order-after-send",
                                             "order-after-ack"};
    constexpr int kEach = 20;
    constexpr int kRandom = 50;
    int killed = 0;
    for (const auto& point : points) {
        for (int i = 0; i < kEach; ++i) {
            auto r = g.run({"buy", "AAPL", "1", "--limit", "150", "--submit"}, {{"QUENNET_TEST_CRASH_AT", point}});
            EXPECT_EQ(r.exit_status, 128 + 9) << point << ": " << r.err;
            killed += r.exit_status == 128 + 9;
        }
    }
    std::mt19937 random(20261218);
    std::uniform_int_distribution<int> instant(5, 250);
    for (int i = 0; i < kRandom; ++i) {
        auto r = g.run({"buy", "AAPL", "1", "--limit", "150", "--submit"}, {}, std::chrono::milliseconds(instant(random)));
        killed += r.timed_out;
    }
    EXPECT_GE(killed, static_cast<int>(points.size()) * kEach);
    EXPECT_EQ(testing::journal_integrity(g.journal()), "ok");

    // The last killed run's row is decided by this command.
    auto check = g.run({"journal", "--check"});
    EXPECT_EQ(check.exit_status, 0) << check.err;
    EXPECT_EQ(testing::journal_integrity(g.journal()), "ok");

    std::set<std::string> refs;
    for (auto& row : g.rows()) {
        EXPECT_NE(text(row["outcome"]), "pending") << "row " << text(row["id"]);
        EXPECT_NE(text(row["outcome"]), "unknown") << "row " << text(row["id"]);
        if (row["order_ref"]) refs.insert(*row["order_ref"]);
    }
    for (const auto& placed : g.placed()) EXPECT_TRUE(refs.contains(placed.fields[26])) << placed.fields[26];
    // Rows the gateway never saw are not placed; those it saw are filled.
    std::set<std::string> seen;
    for (const auto& placed : g.placed()) seen.insert(placed.fields[26]);
    for (auto& row : g.rows()) {
        if (!row["order_ref"]) continue;
        EXPECT_EQ(text(row["outcome"]), seen.contains(*row["order_ref"]) ? "filled" : "not_sent")
            << "row " << text(row["id"]) << " " << text(row["order_ref"]);
    }
}

}  // namespace
}  // namespace quennet
