// Deciding the journal's open rows by what a broker reports: which order is the row's (its
// reference or request id, and then its account, symbol, side and quantity too), what its state
// makes of the row, what a cancel row becomes, and what stays unknown where the broker's answer
// proves nothing by absence. A real journal file; the broker is one that answers the look-up only.
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "journal/journal.hpp"
#include "platform/process.hpp"
#include "support/unused_broker.hpp"
#include "trading/order_journal.hpp"

namespace quennet::trading {
namespace {

namespace fs = std::filesystem;

// A broker that answers the look-up only.
class LookupBroker final : public quennet::testing::UnusedBroker {
public:
    LookupBroker(std::string name, OrderLookup lookup) : UnusedBroker(std::move(name)), lookup_(std::move(lookup)) {}

    Result<OrderLookup> look_up_orders(const std::vector<Order>&) override {
        ++lookups;
        return lookup_;
    }

    int lookups = 0;

private:
    OrderLookup lookup_;
};

Order broker_order(std::string id, std::string status, std::string symbol = "AAPL", std::string side = "BUY",
            double quantity = 10, std::string account = "U1") {
    Order o;
    o.account = std::move(account);
    o.order_id = id;
    o.order_chain_id = std::move(id);
    o.instrument = std::move(symbol);
    o.side = std::move(side);
    o.quantity = quantity;
    o.status = std::move(status);
    return o;
}

Order referenced(Order o, std::string ref) {
    o.detail.value.order_ref = std::move(ref);
    return o;
}

class DecideOpenRows : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("quennet-decide-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fresh_journal();
    }
    void TearDown() override {
        journal_.reset();  // closed first: Windows removes no open file
        fs::remove_all(dir_);
    }

    // An empty journal, for each case of a table.
    void fresh_journal() {
        journal_.reset();
        fs::remove_all(dir_);
        auto opened = journal::Journal::open(dir_ / "journal.sqlite3");
        ASSERT_TRUE(opened.has_value()) << opened.error();
        journal_.emplace(std::move(*opened));
    }

    // An unknown buy of 10 AAPL on U1 (at 1970-01-01 00:00:05 UTC), with the given ids.
    std::int64_t unknown_row(std::string broker, std::optional<std::string> request_id,
                             std::optional<std::string> order_id, std::string action = "buy") {
        journal::Entry e{.decided_us = 5'000'000, .broker = std::move(broker), .account = "U1",
                         .action = std::move(action), .symbol = "AAPL", .side = "BUY", .type = "LIMIT",
                         .quantity = 10, .limit_price = 150, .time_in_force = "DAY",
                         .request_id = std::move(request_id), .order_id = order_id, .source = "cli",
                         .process_id = platform::current_process_id()};
        if (e.action == "cancel") {
            e.side.clear();
            e.type.clear();
            e.time_in_force.clear();
            e.quantity.reset();
            e.limit_price.reset();
        }
        auto id = journal_->write_entry(e, [order_id](std::int64_t own) -> std::optional<std::string> {
            if (!order_id) return std::nullopt;
            return "quennet-cli:1:" + *order_id + ":" + std::to_string(own);
        });
        EXPECT_TRUE(id.has_value());
        EXPECT_TRUE(journal_->update(*id, {.outcome = journal::Outcome::Unknown}).has_value());
        return *id;
    }

    journal::Row row(std::int64_t id) {
        journal::Row found;
        (void)journal_->list({}, [&](const journal::Row& r) {
            if (r.id == id) found = r;
        });
        return found;
    }

    std::vector<std::string> decide(LookupBroker& broker) {
        Connection connection;
        connection.broker = std::shared_ptr<Broker>(&broker, [](Broker*) {});
        auto lines = decide_open_rows(*journal_, connection, "U1");
        EXPECT_TRUE(lines.has_value()) << lines.error();
        return lines.value_or(std::vector<std::string>{});
    }

    fs::path dir_;
    std::optional<journal::Journal> journal_;
};

// The row's order is named by its reference (or request id) and agrees in account, symbol, side
// and quantity; any difference leaves it unmatched, which a complete answer reads as not placed.
TEST_F(DecideOpenRows, AnOrderIsTheRowsOnlyWhenEveryFieldAgrees) {
    struct Case {
        const char* name;
        Order broker_order;
        journal::Outcome outcome;
    };
    const std::string ref = "quennet-cli:1:1000:1";
    const std::vector<Case> cases = {
        {"the same order, working", referenced(broker_order("1000", "Submitted"), ref), journal::Outcome::Working},
        {"filled", referenced(broker_order("1000", "Filled"), ref), journal::Outcome::Filled},
        {"another reference", referenced(broker_order("1000", "Submitted"), "quennet-cli:1:1000:2"), journal::Outcome::NotSent},
        {"another account", referenced(broker_order("1000", "Submitted", "AAPL", "BUY", 10, "U2"), ref), journal::Outcome::NotSent},
        {"another symbol", referenced(broker_order("1000", "Submitted", "MSFT"), ref), journal::Outcome::NotSent},
        {"another side", referenced(broker_order("1000", "Submitted", "AAPL", "SELL"), ref), journal::Outcome::NotSent},
        {"another quantity", referenced(broker_order("1000", "Submitted", "AAPL", "BUY", 11), ref), journal::Outcome::NotSent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_journal();
        const auto id = unknown_row("ibkr", std::nullopt, "1000");
        ASSERT_EQ(row(id).order_ref, ref);
        LookupBroker broker("ibkr", {.orders = {c.broker_order}, .complete = true});
        auto lines = decide(broker);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(row(id).outcome, c.outcome) << lines[0];
        if (c.outcome == journal::Outcome::NotSent)
            EXPECT_EQ(lines[0], "Order sent at 00:00:05 (BUY 10 AAPL) was not placed.");
        else
            EXPECT_EQ(lines[0], fmt::format("Order sent at 00:00:05 (BUY 10 AAPL) whose state was unknown is {} at the "
                                            "broker as 1000.",
                                            journal::outcome_text(c.outcome)));
    }
}

// Where the broker's answer has no end, a missing order proves nothing: the row stays unknown and
// is named again by every look; an order with its request id decides it.
TEST_F(DecideOpenRows, AnIncompleteAnswerDecidesOnlyWhatItShows) {
    const auto shown = unknown_row("dxtrade", "gwt-uid-1234-t", std::nullopt);
    const auto missing = unknown_row("dxtrade", "gwt-uid-1235-t", std::nullopt);
    Order placed = broker_order("700001", "WORKING");
    placed.client_order_id = "gwt-uid-1234-t";
    LookupBroker broker("dxtrade", {.orders = {placed}, .complete = false});
    EXPECT_EQ(decide(broker), (std::vector<std::string>{
                                  "Order sent at 00:00:05 (BUY 10 AAPL) whose state was unknown is working at the "
                                  "broker as 700001.",
                                  "Order sent at 00:00:05 (BUY 10 AAPL) is still of unknown state: check quennet-cli "
                                  "orders."}));
    EXPECT_EQ(row(shown).outcome, journal::Outcome::Working);
    EXPECT_EQ(row(shown).broker_order_id, "700001");
    EXPECT_EQ(row(missing).outcome, journal::Outcome::Unknown);
    EXPECT_EQ(decide(broker), (std::vector<std::string>{"Order sent at 00:00:05 (BUY 10 AAPL) is still of unknown "
                                                        "state: check quennet-cli orders."}));
}

// A cancel is decided by the state of the order it cancelled.
TEST_F(DecideOpenRows, ACancelIsDecidedByTheOrderItCancelled) {
    struct Case {
        const char* status;
        journal::Outcome outcome;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"Cancelled", journal::Outcome::Cancelled,
         "Order sent at 00:00:05 (cancel of order 1000) whose state was unknown is cancelled at the broker."},
        {"Filled", journal::Outcome::Rejected,
         "Order sent at 00:00:05 (cancel of order 1000) whose state was unknown was too late: the order filled."},
        {"Submitted", journal::Outcome::NotSent, "Order sent at 00:00:05 (cancel of order 1000) was not placed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        fresh_journal();
        const auto id = unknown_row("ibkr", std::nullopt, "1000", "cancel");
        LookupBroker broker("ibkr", {.orders = {broker_order("1000", c.status)}, .complete = true});
        EXPECT_EQ(decide(broker), std::vector<std::string>{c.line});
        EXPECT_EQ(row(id).outcome, c.outcome);
    }
}

// No open row: the broker is not asked. A pending row of a writer that still runs is left to it.
TEST_F(DecideOpenRows, AsksTheBrokerOnlyForRowsNoRunningWriterHolds) {
    LookupBroker broker("ibkr", {.orders = {}, .complete = true});
    EXPECT_TRUE(decide(broker).empty());
    journal::Entry e{.decided_us = 5'000'000, .broker = "ibkr", .account = "U1", .action = "buy", .symbol = "AAPL",
                     .side = "BUY", .type = "LIMIT", .quantity = 10, .time_in_force = "DAY", .source = "tui F1",
                     .process_id = platform::current_process_id()};
    ASSERT_TRUE(journal_->write_entry(e).has_value());
    EXPECT_TRUE(decide(broker).empty());
    EXPECT_EQ(broker.lookups, 0);
}

}  // namespace
}  // namespace quennet::trading
