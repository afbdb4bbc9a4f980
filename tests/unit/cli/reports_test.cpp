#include "reports.hpp"

#include <sstream>

#include <gtest/gtest.h>

namespace quennet::cli {
namespace {

template <class Fn>
std::string render(Fn fn, const AccountState& state) {
    std::ostringstream out;
    fn(out, state);
    return out.str();
}

Account account(std::string id, std::optional<std::string> code, std::optional<bool> paper,
                std::optional<std::vector<std::string>> assets = std::nullopt,
                std::optional<std::string> currency = std::nullopt) {
    Account a;
    a.id = std::move(id);
    a.account_code = std::move(code);
    a.paper_money = paper;
    a.trade_asset_types = std::move(assets);
    a.currency = std::move(currency);
    return a;
}

TEST(StatusReport, EmptySnapshotShowsOnlyCounts) {
    EXPECT_EQ(render(print_status, AccountState{}),
              "=== Account Status ===\n"
              "\n"
              "Positions: 0\n"
              "Orders:    0\n");
}

TEST(StatusReport, FullAccountAndMetrics) {
    AccountState state;
    state.current_account = account("ACC-1", "DEMO1", true, std::nullopt, "USD");
    AccountMetrics m;
    m.equity = 1234.5;
    m.cash_without_loan = -20.125;
    m.available_funds = 1000000.0;
    m.open_pl = -3.0;
    m.initial_margin = 0.004;
    m.maintenance_margin = 99.0;  // never shown
    state.metrics = m;
    state.positions.resize(2);
    state.orders.resize(3);
    EXPECT_EQ(render(print_status, state),
              "=== Account Status ===\n"
              "Account:  ACC-1 (DEMO1)\n"
              "Type:     Paper\n"
              "Currency: USD\n"
              "\n"
              "--- Metrics ---\n"
              "Equity:               1234.50\n"
              "Cash Balance:          -20.12\n"
              "Available Funds:   1000000.00\n"
              "Open P&L:               -3.00\n"
              "Initial Margin:          0.00\n"
              "\n"
              "Positions: 2\n"
              "Orders:    3\n");
}

TEST(StatusReport, MissingCodeAndPaperFlagAndPartialMetrics) {
    AccountState state;
    state.current_account = account("X", std::nullopt, std::nullopt);
    AccountMetrics m;
    m.equity = 1234.5;
    state.metrics = m;
    EXPECT_EQ(render(print_status, state),
              "=== Account Status ===\n"
              "Account:  X (?)\n"
              "Type:     Live\n"
              "\n"
              "--- Metrics ---\n"
              "Equity:               1234.50\n"
              "\n"
              "Positions: 0\n"
              "Orders:    0\n");
}

TEST(PositionsReport, EmptyList) { EXPECT_EQ(render(print_positions, AccountState{}), "No open positions.\n"); }

TEST(PositionsReport, RowsWithDisplaySymbolRules) {
    AccountState state;
    Position with_symbol;
    with_symbol.symbol = "AAPL";
    with_symbol.quantity = -100;
    with_symbol.cost = -17512.5;
    with_symbol.cost_basis = 175.125;
    Position by_code;
    by_code.position_key = PositionKey{"42", "ABC"};
    by_code.quantity = 5;
    Position unknown;
    unknown.position_key = PositionKey{"43", std::nullopt};
    Position long_symbol;
    long_symbol.symbol = "VERYLONGSYMBOL";
    long_symbol.quantity = 1.25;
    long_symbol.cost = 10;
    long_symbol.cost_basis = 8;
    state.positions = {with_symbol, by_code, unknown, long_symbol};
    EXPECT_EQ(render(print_positions, state),
              "Symbol          Qty         Cost   Cost Basis\n"
              "----------------------------------------------\n"
              "AAPL         -100.0    -17512.50       175.12\n"
              "ABC             5.0         0.00         0.00\n"
              "?               0.0         0.00         0.00\n"
              "VERYLONGSYMBOL      1.2        10.00         8.00\n");
}

TEST(OrdersReport, EmptyList) { EXPECT_EQ(render(print_orders, AccountState{}), "No pending orders.\n"); }

TEST(OrdersReport, FirstLegOrElseTheOrderGivesQuantityAndPrice) {
    AccountState state;
    Order limit;
    limit.instrument = "MSFT";
    limit.side = "BUY";
    limit.type = "LIMIT";
    limit.status = "WORKING";
    limit.quantity = 999;     // the order's own fields are not shown
    limit.limit_price = 999;
    OrderLeg leg;
    leg.quantity = 10;
    leg.price = 412.3;
    OrderLeg second;
    second.quantity = 77;
    limit.legs = std::vector<OrderLeg>{leg, second};
    Order bare;  // no legs, no texts, no own quantity or price
    Order empty_legs;
    empty_legs.instrument = "TSLA";
    empty_legs.legs = std::vector<OrderLeg>{};
    Order no_legs;  // as Interactive Brokers reports orders
    no_legs.instrument = "IBM";
    no_legs.side = "SELL";
    no_legs.type = "MARKET";
    no_legs.status = "PENDING";
    no_legs.quantity = 7;
    Order no_legs_limit = no_legs;
    no_legs_limit.type = "LIMIT";
    no_legs_limit.limit_price = 250.5;
    no_legs_limit.legs = std::vector<OrderLeg>{};
    state.orders = {limit, bare, empty_legs, no_legs, no_legs_limit};
    EXPECT_EQ(render(print_orders, state),
              "Symbol       Side     Type      Qty      Price     Status\n"
              "----------------------------------------------------------\n"
              "MSFT          BUY    LIMIT     10.0     412.30    WORKING\n"
              "?               ?        ?      0.0       0.00          ?\n"
              "TSLA            ?        ?      0.0       0.00          ?\n"
              "IBM          SELL   MARKET      7.0       0.00    PENDING\n"
              "IBM          SELL    LIMIT      7.0     250.50    PENDING\n");
}

TEST(AccountsReport, MarkerTypesAndAssetTypes) {
    AccountState state;
    state.accounts = {account("A1", "CODE1", true, std::vector<std::string>{"STOCK", "OPTION"}),
                      account("A2", std::nullopt, false), account("a1", "lower", std::nullopt)};
    state.current_account = account("A1", "CODE1", true);
    EXPECT_EQ(render(print_accounts, state),
              "=== Accounts ===\n"
              "  A1 (CODE1) - Paper STOCK, OPTION *\n"
              "  A2 (?) - Live \n"
              "  a1 (lower) - Live \n");
}

TEST(AccountsReport, EmptyListPrintsHeaderOnly) {
    EXPECT_EQ(render(print_accounts, AccountState{}), "=== Accounts ===\n");
}

}  // namespace
}  // namespace quennet::cli

namespace quennet::cli {
namespace {

// A snapshot that misses reads: what was read is printed, then each failed read is named.
TEST(SnapshotReport, FailedReadsAreNamedAfterTheReport) {
    Connection connection;
    connection.state.current_account = account("DU1", "DU1", true);
    connection.read_failures = {{"positions", "no answer within 10 s"}, {"account summary", "connection reset"}};
    struct Case {
        bool json;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {false, "No open positions.\n",
         "Failed to read positions: no answer within 10 s\nFailed to read account summary: connection reset\n"},
        {true, "{\"schema_version\":2,\"command\":\"positions\",\"account_id\":\"DU1\",\"positions\":[]}\n",
         "{\"error\":{\"kind\":\"read_failed\",\"message\":\"Failed to read positions: no answer within 10 s\\n"
         "Failed to read account summary: connection reset\",\"reads\":[{\"read\":\"positions\",\"reason\":"
         "\"no answer within 10 s\"},{\"read\":\"account summary\",\"reason\":\"connection reset\"}]}}\n"},
    };
    for (const auto& c : cases) {
        Output output(c.json);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int status = run_report(Report::Positions, connection, output);
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 1);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(err, c.err);
    }
}

}  // namespace
}  // namespace quennet::cli
