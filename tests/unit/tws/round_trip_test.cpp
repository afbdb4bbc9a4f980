// Messages written the way the gateway writes them (the simulator's writers, Java number forms)
// and read back by the client's decoder, at every server version the client accepts.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "tws/decode_parts.hpp"
#include "tws/decoder.hpp"
#include "tws/wire_format.hpp"
#include "tws_server_messages.hpp"

namespace quennet::tws {
namespace {

namespace w = sim::tws_wire;

template <class T>
T decoded(const std::string& payload, int version) {
    auto msg = decode(payload, version);
    EXPECT_TRUE(msg.has_value()) << msg.error().message();
    if (!msg) return T{};
    EXPECT_TRUE(std::holds_alternative<T>(*msg));
    return std::holds_alternative<T>(*msg) ? std::get<T>(*msg) : T{};
}

TEST(TwsRoundTrip, JavaNumberForms) {
    struct Case {
        double value;
        const char* java;
    };
    const Case cases[] = {
        {5800.0, "5800.0"}, {196.52, "196.52"}, {0.0, "0.0"},         {1.2345678e7, "1.2345678E7"},
        {1e7, "1.0E7"},     {1e-4, "1.0E-4"},   {0.001, "0.001"},     {-2.5e-5, "-2.5E-5"},
        {std::numeric_limits<double>::max(), "1.7976931348623157E308"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(w::java_double(c.value), c.java);
        EXPECT_EQ(wire::parse_double(c.java), c.value) << c.java;
    }
}

TEST(TwsRoundTrip, Positions) {
    struct Case {
        std::string position;
        double avg_cost;
    };
    const Case cases[] = {{"100", 150.25}, {"-0.5", 1.2345678e7}, {"0", 0.0}, {"0.0001", 1e-4}, {"250000", 99999999.5}};
    for (const auto& c : cases) {
        sim::TwsPosition p;
        p.account = "DU1";
        p.con_id = 265598;
        p.symbol = "AAPL";
        p.exchange = "NASDAQ";
        p.local_symbol = "AAPL";
        p.trading_class = "NMS";
        p.position = c.position;
        p.avg_cost = c.avg_cost;
        auto got = decoded<Position>(w::position(p), 178);
        EXPECT_EQ(got.account, "DU1");
        EXPECT_EQ(got.contract.con_id, 265598);
        EXPECT_EQ(got.contract.symbol, "AAPL");
        EXPECT_EQ(got.contract.exchange, "NASDAQ");
        EXPECT_EQ(got.contract.trading_class, "NMS");
        EXPECT_EQ(got.position.text, c.position);
        EXPECT_EQ(got.avg_cost, c.avg_cost);
    }
}

TEST(TwsRoundTrip, OpenOrdersAndStatusesAtEachVersion) {
    sim::TwsOrder lmt;
    lmt.order_id = 11;
    lmt.account = "DU1";
    lmt.con_id = 265598;
    lmt.symbol = "AAPL";
    lmt.local_symbol = "AAPL";
    lmt.action = "BUY";
    lmt.quantity = "10";
    lmt.order_type = "LMT";
    lmt.lmt_price = 140.5;
    lmt.perm_id = 3000000001LL;  // permIds exceed 2^31
    lmt.status = "Submitted";
    sim::TwsOrder stp = lmt;
    stp.order_id = 12;
    stp.action = "SELL";
    stp.quantity = "0.5";
    stp.order_type = "STP";
    stp.lmt_price.reset();
    stp.aux_price = 1.2345678e7;
    stp.tif = "GTC";
    stp.order_ref = "ref, with; punctuation";
    stp.status = "PreSubmitted";
    sim::TwsOrder mkt = lmt;
    mkt.order_id = 13;
    mkt.order_type = "MKT";
    mkt.lmt_price.reset();
    mkt.tif = "IOC";
    mkt.status = "Filled";
    mkt.filled = "10";
    mkt.remaining = "0";
    mkt.avg_fill_price = 411.75;
    mkt.last_fill_price = 411.5;
    mkt.client_id = 2001;
    mkt.parent_id = 9;

    for (int version : {176, 177, 178}) {
        for (const auto* o : {&lmt, &stp, &mkt}) {
            SCOPED_TRACE(::testing::Message() << "version " << version << " order " << o->order_id);
            auto got = decoded<OpenOrder>(w::open_order(version, *o), version);
            EXPECT_EQ(got.order_id, o->order_id);
            EXPECT_EQ(got.contract.con_id, o->con_id);
            EXPECT_EQ(got.contract.symbol, o->symbol);
            EXPECT_EQ(got.order.action, o->action);
            EXPECT_EQ(got.order.total_quantity.text, o->quantity);
            EXPECT_EQ(got.order.order_type, o->order_type);
            EXPECT_EQ(got.order.lmt_price, o->lmt_price);
            EXPECT_EQ(got.order.aux_price, o->aux_price.value_or(0.0));
            EXPECT_EQ(got.order.tif, o->tif);
            EXPECT_EQ(got.order.account, o->account);
            EXPECT_EQ(got.order.order_ref, o->order_ref);
            EXPECT_EQ(got.order.client_id, o->client_id);
            EXPECT_EQ(got.order.perm_id, o->perm_id);
            EXPECT_EQ(got.order.parent_id, o->parent_id);
            EXPECT_EQ(got.state.status, o->status);

            auto status = decoded<OrderStatus>(w::order_status(*o), version);
            EXPECT_EQ(status.order_id, o->order_id);
            EXPECT_EQ(status.status, o->status);
            EXPECT_EQ(status.filled.text, o->filled);
            EXPECT_EQ(status.remaining.text, o->remaining.empty() ? o->quantity : o->remaining);
            EXPECT_EQ(status.avg_fill_price, o->avg_fill_price);
            EXPECT_EQ(status.last_fill_price, o->last_fill_price);
            EXPECT_EQ(status.perm_id, o->perm_id);
            EXPECT_EQ(status.client_id, o->client_id);
        }
    }
}

// completedOrder carries no order id or client id; the order reference, perm id, status and the
// end of the order's life come through, and every field of the message is read.
TEST(TwsRoundTrip, CompletedOrdersAtEachVersion) {
    sim::TwsOrder filled;
    filled.order_id = 1004;
    filled.client_id = 2001;
    filled.account = "DU1";
    filled.con_id = 265598;
    filled.symbol = "AAPL";
    filled.local_symbol = "AAPL";
    filled.quantity = "10";
    filled.lmt_price = 150.0;
    filled.order_ref = "quennet-cli:2001:1004";
    filled.perm_id = 3000000004LL;
    filled.status = "Filled";
    filled.filled = "10";
    sim::TwsOrder rejected = filled;
    rejected.action = "SELL";
    rejected.quantity = "0.5";
    rejected.order_type = "STP";
    rejected.lmt_price.reset();
    rejected.aux_price = 140.25;
    rejected.order_ref.clear();
    rejected.status = "Inactive";
    rejected.filled = "0";
    rejected.completed_status = "Rejected: The market is closed for AAPL";
    rejected.completed_time = "";

    for (int version : {176, 177, 178}) {
        for (const auto* o : {&filled, &rejected}) {
            SCOPED_TRACE(::testing::Message() << "version " << version << " status " << o->status);
            const std::string payload = w::completed_order(version, *o);
            detail::FieldReader r(payload);
            EXPECT_EQ(r.next_view(), "101");
            CompletedOrder got = detail::decode_completed_order(r, version);
            EXPECT_TRUE(r.at_end()) << "fields left over after index " << r.index();
            EXPECT_EQ(decoded<CompletedOrder>(payload, version), got);
            EXPECT_EQ(got.contract.con_id, o->con_id);
            EXPECT_EQ(got.contract.symbol, o->symbol);
            EXPECT_EQ(got.order.order_id, 0);
            EXPECT_EQ(got.order.client_id, 0);
            EXPECT_EQ(got.order.action, o->action);
            EXPECT_EQ(got.order.total_quantity.text, o->quantity);
            EXPECT_EQ(got.order.order_type, o->order_type);
            EXPECT_EQ(got.order.lmt_price, o->lmt_price);
            EXPECT_EQ(got.order.aux_price, o->aux_price);
            EXPECT_EQ(got.order.account, o->account);
            EXPECT_EQ(got.order.order_ref, o->order_ref);
            EXPECT_EQ(got.order.perm_id, o->perm_id);
            EXPECT_EQ(got.status, o->status);
            EXPECT_EQ(got.filled_quantity.text, o->filled);
            EXPECT_EQ(got.completed_time, o->completed_time);
            EXPECT_EQ(got.completed_status, o->completed_status.empty() ? o->status : o->completed_status);
        }
    }
    EXPECT_EQ(decoded<CompletedOrdersEnd>(w::completed_orders_end(), 178), CompletedOrdersEnd{});
}

TEST(TwsRoundTrip, AccountDataAndPnl) {
    sim::TwsSummaryRow row{"DU1", "NetLiquidation", "1,234,567.89", "USD"};
    EXPECT_EQ(decoded<AccountSummaryRow>(w::account_summary(5, row), 178),
              (AccountSummaryRow{5, "DU1", "NetLiquidation", "1,234,567.89", "USD"}));
    EXPECT_EQ(decoded<AccountSummaryEnd>(w::account_summary_end(5), 178), AccountSummaryEnd{5});
    EXPECT_EQ(decoded<ManagedAccounts>(w::managed_accounts({"DU1", "U2"}), 178), (ManagedAccounts{{"DU1", "U2"}}));
    EXPECT_EQ(decoded<NextValidId>(w::next_valid_id(77), 178), NextValidId{77});

    struct Case {
        int version;
        sim::TwsPnl sent;
        PnL expected;
    };
    const Case cases[] = {
        {178, {"DU1", 12.5, 100.25, 0.0}, {9, 12.5, 100.25, 0.0}},
        {178, {"DU1", -1e7, std::nullopt, std::nullopt}, {9, -1e7, std::nullopt, std::nullopt}},
        {134, {"DU1", 1.0, 2.0, 3.0}, {9, 1.0, 2.0, std::nullopt}},
        {128, {"DU1", 1.0, 2.0, 3.0}, {9, 1.0, std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) EXPECT_EQ(decoded<PnL>(w::pnl(c.version, 9, c.sent), c.version), c.expected) << c.version;
}

TEST(TwsRoundTrip, NoticesSymbolsAndContracts) {
    EXPECT_EQ(decoded<Notice>(w::error(178, 42, 202, "Order Canceled - reason:"), 178),
              (Notice{42, 202, "Order Canceled - reason:", ""}));

    sim::TwsSymbol a{265598, "AAPL", "STK", "NASDAQ", "USD", {"OPT", "WAR"}, "APPLE INC", ""};
    sim::TwsSymbol b{1, "AAPX", "STK", "ARCA", "USD", {}, "", "e123"};
    auto samples = decoded<SymbolSamples>(w::symbol_samples(178, 3, {&a, &b}), 178);
    ASSERT_EQ(samples.descriptions.size(), 2u);
    EXPECT_EQ(samples.descriptions[0].derivative_sec_types, (std::vector<std::string>{"OPT", "WAR"}));
    EXPECT_EQ(samples.descriptions[0].contract.description, "APPLE INC");
    EXPECT_EQ(samples.descriptions[1].contract.issuer_id, "e123");
    EXPECT_TRUE(samples.descriptions[1].derivative_sec_types.empty());

    sim::TwsContract c;
    c.con_id = 14094;
    c.symbol = "SHOP";
    c.market_name = "SHOP";
    c.trading_class = "SHOP";
    c.min_tick = 0.005;
    c.multiplier = "100";
    c.long_name = "SHOPIFY \\u00c9";
    c.primary_exchange = "NYSE";
    c.trading_hours = "20250102:0400-20250102:2000;;20250103:CLOSED";
    c.sec_ids = {{"ISIN", "CA82509L1076"}, {"CUSIP", "82509L107"}};
    c.stock_type = "COMMON";
    auto details = decoded<ContractData>(w::contract_data(178, 4, c), 178);
    EXPECT_EQ(details.request_id, 4);
    EXPECT_EQ(details.details.contract.con_id, 14094);
    EXPECT_EQ(details.details.contract.multiplier, "100");
    EXPECT_EQ(details.details.min_tick, 0.005);
    EXPECT_EQ(details.details.long_name, "SHOPIFY \xC3\x89");
    EXPECT_EQ(details.details.trading_hours, (std::vector<std::string>{"20250102:0400-20250102:2000", "20250103:CLOSED"}));
    EXPECT_EQ(details.details.sec_id_list.size(), 2u);
    EXPECT_EQ(details.details.stock_type, "COMMON");
    EXPECT_EQ(details.details.suggested_size_increment.text, "100");
    EXPECT_EQ(decoded<ContractDataEnd>(w::contract_data_end(4), 178), ContractDataEnd{4});
}

TEST(TwsRoundTrip, MarketDataMessages) {
    for (int version : {176, 177, 178}) {
        SCOPED_TRACE(version);
        EXPECT_EQ(decoded<TickPrice>(w::tick_price(5, 1, 189.5, "100"), version), (TickPrice{5, 1, 189.5, Decimal("100"), 0}));
        EXPECT_EQ(decoded<TickPrice>(w::tick_price(5, 68, 1.2345678e7, "0.5"), version),
                  (TickPrice{5, 68, 1.2345678e7, Decimal("0.5"), 0}));
        EXPECT_EQ(decoded<TickPrice>(w::tick_price(5, 2, -1.0, "0"), version), (TickPrice{5, 2, -1.0, Decimal("0"), 0}));
        EXPECT_EQ(decoded<TickSize>(w::tick_size(5, 8, "123456"), version), (TickSize{5, 8, Decimal("123456")}));
        EXPECT_EQ(decoded<MarketDataTypeUpdate>(w::market_data_type(5, 3), version), (MarketDataTypeUpdate{5, 3}));
        EXPECT_EQ(decoded<TickReqParams>(w::tick_req_params(5, 0.005, "9c0001", 3), version),
                  (TickReqParams{5, 0.005, "9c0001", 3}));
        EXPECT_EQ(decoded<TickSnapshotEnd>(w::tick_snapshot_end(5), version), TickSnapshotEnd{5});
    }
}

}  // namespace
}  // namespace quennet::tws
