// Building the model's records from TWS data: accounts, positions, orders (one-shot read and
// stream book), account summary, P&L, symbol search and instrument details.

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ibkr/records.hpp"

namespace quennet::ibkr {
namespace {

tws::Position tws_position(std::string account, int con_id, std::string symbol, std::string size, double avg_cost) {
    tws::Position p;
    p.account = std::move(account);
    p.contract.con_id = con_id;
    p.contract.symbol = std::move(symbol);
    p.contract.sec_type = "STK";
    p.position = tws::Decimal(std::move(size));
    p.avg_cost = avg_cost;
    return p;
}

tws::OpenOrder tws_open_order(int id, std::string action, std::string type, std::string tif, std::string quantity,
                              std::optional<double> limit, std::string state_status) {
    tws::OpenOrder o;
    o.order_id = id;
    o.contract.symbol = "XYZ";
    o.order.order_id = id;
    o.order.account = "DU111";
    o.order.action = std::move(action);
    o.order.order_type = std::move(type);
    o.order.tif = std::move(tif);
    o.order.total_quantity = tws::Decimal(std::move(quantity));
    o.order.lmt_price = limit;
    o.state.status = std::move(state_status);
    return o;
}

tws::OrderStatus tws_status(int id, std::string status, std::string filled, std::string remaining, double avg) {
    tws::OrderStatus s;
    s.order_id = id;
    s.status = std::move(status);
    s.filled = tws::Decimal(std::move(filled));
    s.remaining = tws::Decimal(std::move(remaining));
    s.avg_fill_price = avg;
    return s;
}

TEST(IbkrRecords, Accounts) {
    struct Case {
        std::string code;
        bool paper;
    };
    const Case cases[] = {{"DU111", true}, {"DU", true}, {"U222", false}, {"du111", false}, {"XDU1", false}, {"", false}};
    for (const auto& c : cases) {
        Account a = account_record(c.code);
        EXPECT_EQ(a.id, c.code);
        EXPECT_EQ(a.account_code, c.code);
        EXPECT_EQ(a.currency, "USD");
        EXPECT_EQ(a.paper_money, c.paper) << c.code;
        EXPECT_EQ(a.cash_type, std::nullopt);
        EXPECT_EQ(a.trade_asset_types, std::nullopt);
    }
}

TEST(IbkrRecords, PositionsKeptForTheAccount) {
    struct Case {
        tws::Position position;
        bool kept;
    };
    const Case cases[] = {
        {tws_position("DU111", 1, "A", "100", 1.0), true},
        {tws_position("DU111", 1, "A", "-100", 1.0), true},
        {tws_position("DU111", 1, "A", "0", 1.0), false},
        {tws_position("DU111", 1, "A", "0.0", 1.0), false},
        {tws_position("DU111", 1, "A", "-0", 1.0), false},
        {tws_position("DU222", 1, "A", "100", 1.0), false},
        {tws_position("du111", 1, "A", "100", 1.0), false},
        {tws_position("DU111", 1, "A", "abc", 1.0), true},  // not a number: not 0
        {tws_position("DU111", 1, "A", "", 1.0), true},     // unset: not a number either
    };
    for (const auto& c : cases) EXPECT_EQ(keep_position(c.position, "DU111"), c.kept) << c.position.position.text;
}

TEST(IbkrRecords, PositionRecord) {
    Position p = position_record(tws_position("DU111", 1234, "XYZ", "-100", 2.5));
    EXPECT_EQ(p.uid, "DU111-1234");
    EXPECT_EQ(p.account_id, "DU111");
    EXPECT_EQ(p.symbol, "XYZ");
    ASSERT_TRUE(p.position_key.has_value());
    EXPECT_EQ(p.position_key->instrument_id, "1234");
    EXPECT_EQ(p.position_key->position_code, "XYZ");
    EXPECT_EQ(p.quantity, -100.0);
    EXPECT_EQ(p.cost, 250.0);
    EXPECT_EQ(p.cost_basis, 2.5);
    Position expected_rest;  // everything else stays absent
    expected_rest.uid = p.uid;
    expected_rest.account_id = p.account_id;
    expected_rest.symbol = p.symbol;
    expected_rest.position_key = p.position_key;
    expected_rest.quantity = p.quantity;
    expected_rest.cost = p.cost;
    expected_rest.cost_basis = p.cost_basis;
    EXPECT_EQ(p, expected_rest);

    Position fractional = position_record(tws_position("DU111", 7, "TSLA", "0.5", 12345678.0));
    EXPECT_EQ(fractional.quantity, 0.5);
    EXPECT_EQ(fractional.cost, 6172839.0);
}

TEST(IbkrRecords, OrderRecords) {
    struct Case {
        const char* name;
        tws::OpenOrder open;
        std::optional<tws::OrderStatus> status;
        Order expected;
    };
    auto base = [](std::string id, std::string type, std::string side, std::string tif, double qty,
                   std::optional<double> limit, std::string status) {
        Order o;
        o.account = "DU111";
        o.order_id = id;
        o.order_chain_id = id;
        o.instrument = "XYZ";
        o.type = std::move(type);
        o.side = std::move(side);
        o.tif = tif;
        o.time_in_force = tif;
        o.quantity = qty;
        o.limit_price = limit;
        o.status = std::move(status);
        return o;
    };
    std::vector<Case> cases;
    {
        Order e = base("11", "LIMIT", "BUY", "DAY", 10, 140.5, "WORKING");
        e.filled_quantity = 4.0;
        e.remaining_quantity = 6.0;
        e.average_price = 140.25;
        cases.push_back({"limit with status", tws_open_order(11, "BUY", "LMT", "DAY", "10", 140.5, "PreSubmitted"),
                         tws_status(11, "Submitted", "4", "6", 140.25), e});
    }
    cases.push_back({"no status: state's status, no fill fields",
                     tws_open_order(12, "SELL", "MKT", "GTC", "5", std::nullopt, "PreSubmitted"), std::nullopt,
                     base("12", "MARKET", "SELL", "GTC", 5, std::nullopt, "PENDING")});
    cases.push_back({"unknown type and status", tws_open_order(13, "BUY", "TRAIL", "IOC", "1", std::nullopt, "x"),
                     tws_status(13, "PendingCancel", "0", "1", 0.0), [&] {
                         Order e = base("13", "TRAIL", "BUY", "IOC", 1, std::nullopt, "PENDINGCANCEL");
                         e.filled_quantity = 0.0;
                         e.remaining_quantity = 1.0;
                         return e;
                     }()});
    cases.push_back({"fill or kill shows DAY, stop limit", tws_open_order(14, "BUY", "STP LMT", "FOK", "3", 9.5, "Inactive"),
                     std::nullopt, base("14", "STOP_LIMIT", "BUY", "DAY", 3, 9.5, "REJECTED")});
    cases.push_back({"good till date, stop, short sale is a sell",
                     tws_open_order(15, "SSHORT", "STP", "GTD", "2", std::nullopt, "Submitted"), std::nullopt,
                     base("15", "STOP", "SELL", "GTD", 2, std::nullopt, "WORKING")});
    {
        Order e = base("16", "LIMIT", "SELL", "DAY", 7, 1.0, "FILLED");
        e.filled_quantity = 7.0;
        e.remaining_quantity = 0.0;  // zero average price: averagePrice stays absent
        cases.push_back({"zero average price", tws_open_order(16, "sell", "LMT", "OPG", "7", 1.0, "Submitted"),
                         tws_status(16, "Filled", "7", "0", 0.0), e});
    }
    for (const auto& c : cases) {
        EXPECT_EQ(order_record(c.open, c.status ? &*c.status : nullptr), c.expected) << c.name;
    }
}

TEST(IbkrRecords, OrderBookKeepsEverything) {
    OrderBook book;
    // A status for an order never seen: nothing to send, but it is kept.
    EXPECT_EQ(book.on_status(tws_status(21, "Submitted", "1", "9", 10.0)), std::nullopt);
    Order first = book.on_open_order(tws_open_order(21, "BUY", "LMT", "DAY", "10", 10.0, "PreSubmitted"));
    EXPECT_EQ(first.status, "WORKING");
    EXPECT_EQ(first.filled_quantity, 1.0);
    EXPECT_EQ(first.average_price, 10.0);

    auto filled = book.on_status(tws_status(21, "Filled", "10", "0", 10.5));
    ASSERT_TRUE(filled.has_value());
    EXPECT_EQ(filled->status, "FILLED");
    EXPECT_EQ(filled->remaining_quantity, 0.0);
    EXPECT_EQ(filled->limit_price, 10.0);

    // Still known after the final status.
    auto late = book.on_status(tws_status(21, "Cancelled", "10", "0", 10.5));
    ASSERT_TRUE(late.has_value());
    EXPECT_EQ(late->status, "CANCELLED");

    // A newer open order replaces the stored one and keeps the latest status.
    Order modified = book.on_open_order(tws_open_order(21, "BUY", "LMT", "DAY", "12", 11.0, "Submitted"));
    EXPECT_EQ(modified.quantity, 12.0);
    EXPECT_EQ(modified.limit_price, 11.0);
    EXPECT_EQ(modified.status, "CANCELLED");

    // Another id without a status converts from its own state.
    Order other = book.on_open_order(tws_open_order(22, "SELL", "MKT", "DAY", "1", std::nullopt, "ApiPending"));
    EXPECT_EQ(other.status, "PENDING");
    EXPECT_EQ(other.filled_quantity, std::nullopt);
}

// Beside the record's own fields: a stop type's aux price, the status figures (also those of a
// status that came after the record was made) and whether the realised P&L was sent.
TEST(IbkrRecords, WhatIsKeptBesideTheRecord) {
    struct Case {
        const char* type;
        std::optional<double> aux;
        std::optional<double> stop_price;
    };
    for (const Case& c : {Case{"STP", 180.5, 180.5}, Case{"STP LMT", 181.0, 181.0}, Case{"LMT", 0.0, std::nullopt},
                          Case{"TRAIL", 2.0, std::nullopt}, Case{"STP", std::nullopt, std::nullopt}}) {
        auto open = tws_open_order(31, "SELL", c.type, "GTC", "5", std::nullopt, "Submitted");
        open.order.aux_price = c.aux;
        EXPECT_EQ(order_record(open, nullptr).detail.value.stop_price, c.stop_price) << c.type;
    }

    const auto open = tws_open_order(32, "BUY", "LMT", "DAY", "10", 10.0, "Submitted");
    Order order = order_record(open, nullptr);
    const Order as_made = order;
    apply_later_status(order, tws_status(32, "Submitted", "4", "6", 9.75));
    EXPECT_EQ(order.detail.value.filled_quantity, 4.0);
    EXPECT_EQ(order.detail.value.remaining_quantity, 6.0);
    EXPECT_EQ(order.detail.value.average_price, 9.75);
    // The record's own fields stay as they were made.
    EXPECT_EQ(order.filled_quantity, std::nullopt);
    EXPECT_EQ(order.average_price, std::nullopt);
    EXPECT_EQ(order.status, as_made.status);
    apply_later_status(order, tws_status(32, "Submitted", "0", "10", 0.0));
    EXPECT_EQ(order.detail.value.average_price, std::nullopt);

    const tws::OrderStatus filled = tws_status(32, "Filled", "10", "0", 10.0);
    const Order with_status = order_record(open, &filled);
    EXPECT_EQ(with_status.detail.value.filled_quantity, 10.0);
    EXPECT_EQ(with_status.detail.value.average_price, 10.0);

    EXPECT_TRUE(pnl_metrics(std::nullopt, {.daily_pnl = 1.0}).day_closed_pl_unsent.value);
    EXPECT_FALSE(pnl_metrics(std::nullopt, {.daily_pnl = 1.0, .realized_pnl = 0.0}).day_closed_pl_unsent.value);
}

TEST(IbkrRecords, SummaryTags) {
    const auto& tags = summary_tags();
    ASSERT_EQ(tags.size(), 30u);
    std::string joined;
    for (const auto& t : tags) joined += (joined.empty() ? "" : ",") + t;
    EXPECT_EQ(joined,
              "AccountType,NetLiquidation,TotalCashValue,SettledCash,AccruedCash,BuyingPower,EquityWithLoanValue,"
              "PreviousEquityWithLoanValue,GrossPositionValue,RegTEquity,RegTMargin,SMA,InitMarginReq,MaintMarginReq,"
              "AvailableFunds,ExcessLiquidity,Cushion,FullInitMarginReq,FullMaintMarginReq,FullAvailableFunds,"
              "FullExcessLiquidity,LookAheadNextChange,LookAheadInitMarginReq,LookAheadMaintMarginReq,"
              "LookAheadAvailableFunds,LookAheadExcessLiquidity,HighestSeverity,DayTradesRemaining,Leverage,"
              "$LEDGER:ALL");
}

tws::AccountSummaryRow row(std::string account, std::string tag, std::string value, std::string currency = "USD") {
    return tws::AccountSummaryRow{.request_id = 9, .account = std::move(account), .tag = std::move(tag),
                                  .value = std::move(value), .currency = std::move(currency)};
}

TEST(IbkrRecords, SummaryRows) {
    struct Case {
        const char* name;
        std::vector<tws::AccountSummaryRow> rows;
        std::optional<AccountMetrics> expected;
    };
    AccountMetrics full;
    full.available_funds = 1.0;
    full.open_pl = 2.0;
    full.equity = 3.0;
    full.initial_margin = 4.0;
    full.maintenance_margin = 5.0;
    full.net_liquidation = 6.0;
    full.cash_without_loan = 7.0;
    full.stock_buying_power = 8.0;
    full.day_closed_pl = 9.0;
    const std::vector<tws::AccountSummaryRow> all_tags = {
        row("DU1", "AvailableFunds", "1"),   row("DU1", "UnrealizedPnL", "2"),  row("DU1", "EquityWithLoanValue", "3"),
        row("DU1", "InitMarginReq", "4"),    row("DU1", "MaintMarginReq", "5"), row("DU1", "NetLiquidation", "6"),
        row("DU1", "TotalCashValue", "7"),   row("DU1", "BuyingPower", "8"),    row("DU1", "RealizedPnL", "9"),
        row("DU1", "SettledCash", "10"),     row("DU1", "Leverage", "11"),
    };
    AccountMetrics two_accounts;
    two_accounts.net_liquidation = 100.0;
    AccountMetrics exponent;
    exponent.stock_buying_power = 1500.0;
    AccountMetrics later_wins;
    later_wins.net_liquidation = 2.0;
    AccountMetrics only_other_tags;  // numbers, but none of the nine: present, every field absent
    const Case cases[] = {
        {"every tag of the table", all_tags, full},
        {"two accounts", {row("DU2", "NetLiquidation", "5"), row("DU1", "NetLiquidation", "100"),
                          row("DU2", "EquityWithLoanValue", "7")}, two_accounts},
        {"exponent form", {row("DU1", "BuyingPower", "1.5e3")}, exponent},
        {"empty and USD values skipped", {row("DU1", "AvailableFunds", ""), row("DU1", "Cushion", "USD", ""),
                                          row("DU1", "BuyingPower", "1.5e3")}, exponent},
        {"repeated tag: later wins", {row("DU1", "NetLiquidation", "1"), row("DU1", "NetLiquidation", "2")}, later_wins},
        {"repeated tag: a later unusable value keeps the earlier", {row("DU1", "NetLiquidation", "2"),
                                                                   row("DU1", "NetLiquidation", "n/a")}, later_wins},
        {"only AccountType", {row("DU1", "AccountType", "INDIVIDUAL", "")}, std::nullopt},
        {"only other accounts", {row("DU2", "NetLiquidation", "1")}, std::nullopt},
        {"no rows", {}, std::nullopt},
        {"only tags outside the table", {row("DU1", "Leverage", "1.2"), row("DU1", "SMA", "3")}, only_other_tags},
    };
    for (const auto& c : cases) {
        SummaryValues values("DU1");
        for (const auto& r : c.rows) values.add(r);
        EXPECT_EQ(values.metrics(), c.expected) << c.name;
    }
}

TEST(IbkrRecords, PnlMetrics) {
    AccountMetrics summary;
    summary.equity = 3.0;
    summary.open_pl = 99.0;        // from the summary's UnrealizedPnL: replaced by the update
    summary.day_closed_pl = 98.0;  // from RealizedPnL: replaced too
    struct Case {
        const char* name;
        std::optional<AccountMetrics> summary;
        tws::PnL update;
        AccountMetrics expected;
    };
    auto with = [](std::optional<double> equity, std::optional<double> open, double closed, std::optional<double> net) {
        AccountMetrics m;
        m.equity = equity;
        m.open_pl = open;
        m.day_closed_pl = closed;
        m.day_net_pl = net;
        return m;
    };
    const Case cases[] = {
        {"all figures", summary, {.daily_pnl = 12.5, .unrealized_pnl = 100.25, .realized_pnl = 2.0},
         with(3.0, 100.25, 2.0, 12.5)},
        {"no realized: 0.0", summary, {.daily_pnl = 12.5, .unrealized_pnl = 100.25}, with(3.0, 100.25, 0.0, 12.5)},
        {"no unrealized: absent", summary, {.daily_pnl = -4.0}, with(3.0, std::nullopt, 0.0, -4.0)},
        {"no summary", std::nullopt, {.daily_pnl = 1.0, .realized_pnl = 5.0}, with(std::nullopt, std::nullopt, 5.0, 1.0)},
    };
    for (const auto& c : cases) EXPECT_EQ(pnl_metrics(c.summary, c.update), c.expected) << c.name;
}

TEST(IbkrRecords, SymbolMatches) {
    tws::ContractDescription d;
    d.contract.con_id = 495512557;
    d.contract.symbol = "ES";
    d.contract.sec_type = "FUT";
    d.contract.description = "E-mini S&P 500";
    EXPECT_EQ(symbol_match(d), (SymbolMatch{"495512557", "ES", "E-mini S&P 500", "Future"}));
    d.contract.description.clear();
    d.contract.sec_type = "XYZ";
    EXPECT_EQ(symbol_match(d), (SymbolMatch{"495512557", "ES", std::nullopt, "Other(\"XYZ\")"}));
}

TEST(IbkrRecords, Instruments) {
    tws::ContractDetails d;
    d.contract.con_id = 265598;
    d.contract.symbol = "AAPL";
    d.contract.sec_type = "STK";
    d.contract.currency = "USD";
    d.contract.multiplier = "";
    d.long_name = "APPLE INC";
    d.min_tick = 0.01;
    d.trading_hours = {"20250102:0400-20250102:2000", "20250103:0400-20250103:2000"};

    Instrument expected;
    expected.id = "265598";
    expected.symbol = "AAPL";
    expected.description = "APPLE INC";
    expected.type = "Stock";
    expected.currency = "USD";
    expected.price_increment = 0.01;
    expected.trading_hours = "20250102:0400-20250102:2000; 20250103:0400-20250103:2000";
    EXPECT_EQ(instrument_record(d), expected);

    // The contract's own description wins over the long name; a numeric multiplier is read;
    // a tick of 0 and no trading hours leave those fields absent.
    d.contract.description = "Apple";
    d.contract.multiplier = "100";
    d.min_tick = 0.0;
    d.trading_hours.clear();
    Instrument second = instrument_record(d);
    EXPECT_EQ(second.description, "Apple");
    EXPECT_EQ(second.multiplier, 100.0);
    EXPECT_EQ(second.price_increment, std::nullopt);
    EXPECT_EQ(second.trading_hours, std::nullopt);

    d.contract.multiplier = "x";
    EXPECT_EQ(instrument_record(d).multiplier, std::nullopt);
}

}  // namespace
}  // namespace quennet::ibkr
