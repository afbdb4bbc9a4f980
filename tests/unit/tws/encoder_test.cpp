#include "tws/encoder.hpp"

#include <gtest/gtest.h>

#include "tws/frame_reader.hpp"
#include "wire_text.hpp"

namespace quennet::tws {
namespace {

using testing::bars;
using testing::nul;

// Request payloads as the reference client writes them (v178 unless noted).
const std::string kPlaceOrderLmt178 =
    "3|42|0|AAPL|STK||0.0|||SMART||USD|||||BUY|10|LMT|123.45||DAY||||0||1|0|0|0|0|0|0|0||0|||||||0||-1|0|||0|||0|0||0|"
    "|||||0|||||0|||||||||||0|||0|0|||0||0|0|0|0||1.7976931348623157e+308|1.7976931348623157e+308|1.7976931348623157e+"
    "308|1.7976931348623157e+308|1.7976931348623157e+308|0||||1.7976931348623157e+308|||||0|0|0||2147483647|2147483647|"
    "0|||";

Contract aapl() {
    Contract c = Contract::stock("AAPL");
    return c;
}

struct Golden {
    const char* name;
    std::string produced;
    std::string expected;  // '|' = NUL
    std::size_t length;
};

TEST(TwsEncoder, GoldenRequestVectorsByteForByte) {
    std::string lmt_176 = kPlaceOrderLmt178;
    // v176 carries an empty faProfile after the three FA fields (before modelCode).
    {
        // Field 41 is faPercentage; insert one more empty field after it.
        std::size_t pos = 0;
        for (int i = 0; i < 42; ++i) pos = lmt_176.find('|', pos) + 1;
        lmt_176.insert(pos, "|");
    }
    std::string mkt = kPlaceOrderLmt178;
    mkt.replace(mkt.find("|LMT|123.45|"), 12, "|MKT||");

    const Golden cases[] = {
        {"startApi", encode_start_api(7), "71|2|7||", 8},
        {"reqManagedAccts", encode_req_managed_accounts(), "17|1|", 5},
        {"reqIds", encode_req_ids(1), "8|1|1|", 6},
        {"reqPositions", encode_req_positions(), "61|1|", 5},
        {"cancelPositions", encode_cancel_positions(), "64|1|", 5},
        {"reqAllOpenOrders", encode_req_all_open_orders(), "16|1|", 5},
        // No version field.
        {"reqCompletedOrders", encode_req_completed_orders(false), "99|0|", 5},
        {"reqCompletedOrders api only", encode_req_completed_orders(true), "99|1|", 5},
        {"reqAccountSummary", encode_req_account_summary(9001, "All", "NetLiquidation,TotalCashValue").value(),
         "62|1|9001|All|NetLiquidation,TotalCashValue|", 44},
        {"cancelAccountSummary", encode_cancel_account_summary(9001), "63|1|9001|", 10},
        {"reqPnL", encode_req_pnl(9002, "DU123", "").value(), "92|9002|DU123||", 15},
        {"cancelPnL", encode_cancel_pnl(9002), "93|9002|", 8},
        {"reqMatchingSymbols", encode_req_matching_symbols(9003, "AAP").value(), "81|9003|AAP|", 12},
        {"reqContractDetails", encode_req_contract_data(178, 9004, aapl()).value(),
         "9|8|9004|0|AAPL|STK||0.0|||SMART||USD|||0||||", 45},
        {"cancelOrder", encode_cancel_order(178, 42).value(), "4|1|42||", 8},
        {"reqMktData", encode_req_mkt_data(9005, aapl(), "", false).value(),
         "1|11|9005|0|AAPL|STK||0.0|||SMART||USD|||0||0|0||", 49},
        {"reqMktData snapshot with generic ticks", encode_req_mkt_data(9006, aapl(), "233,236", true).value(),
         "1|11|9006|0|AAPL|STK||0.0|||SMART||USD|||0|233,236|1|0||", 56},
        {"cancelMktData", encode_cancel_mkt_data(9005), "2|2|9005|", 9},
        {"reqMarketDataType delayed", encode_req_market_data_type(3), "59|1|3|", 7},
        {"placeOrder LMT", encode_place_order(178, 42, aapl(), Order::limit("BUY", 10, 123.45)).value(),
         kPlaceOrderLmt178, 344},
        {"placeOrder MKT", encode_place_order(178, 42, aapl(), Order::market("BUY", 10)).value(), mkt, 338},
        {"placeOrder LMT v176", encode_place_order(176, 42, aapl(), Order::limit("BUY", 10, 123.45)).value(), lmt_176,
         345},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bars(c.produced), c.expected);
        EXPECT_EQ(c.produced.size(), c.length);
        EXPECT_EQ(frame(c.produced).substr(4), c.produced);
    }
}

TEST(TwsEncoder, PlaceOrderFieldCountsPerVersion) {
    auto count = [](const std::string& payload) { return std::count(payload.begin(), payload.end(), '\0'); };
    EXPECT_EQ(count(encode_place_order(178, 1, aapl(), Order::market("SELL", 1)).value()), 114);
    EXPECT_EQ(count(encode_place_order(177, 1, aapl(), Order::market("SELL", 1)).value()), 114);
    EXPECT_EQ(count(encode_place_order(176, 1, aapl(), Order::market("SELL", 1)).value()), 115);
}

TEST(TwsEncoder, HandshakeAnnouncesVersionRange) {
    std::string expected("API\0\0\0\0\x09v100..178", 4 + 4 + 9);
    EXPECT_EQ(encode_handshake(), expected);
}

TEST(TwsEncoder, OrderValuesLandInTheirFields) {
    Order o = Order::limit("SELL", 0.5, 1e-4);
    o.tif = "GTC";
    o.account = "DU111";
    o.order_ref = "ref 1";
    o.outside_rth = true;
    auto payload = encode_place_order(178, 7, Contract::stock("MSFT", "SMART", "USD"), o).value();
    std::vector<std::string> fields;
    std::string cur;
    for (char ch : payload) {
        if (ch == '\0') {
            fields.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(ch);
        }
    }
    ASSERT_EQ(fields.size(), 114u);
    EXPECT_EQ(fields[1], "7");
    EXPECT_EQ(fields[3], "MSFT");
    EXPECT_EQ(fields[16], "SELL");
    EXPECT_EQ(fields[17], "0.5");
    EXPECT_EQ(fields[18], "LMT");
    EXPECT_EQ(fields[19], "0.0001");
    EXPECT_EQ(fields[20], "");
    EXPECT_EQ(fields[21], "GTC");
    EXPECT_EQ(fields[23], "DU111");
    EXPECT_EQ(fields[26], "ref 1");
    EXPECT_EQ(fields[33], "1");
}

TEST(TwsEncoder, RefusesWhatItCannotSendSafely) {
    Order combo = Order::market("BUY", 1);
    combo.combo_legs.push_back({});
    Order algo = Order::market("BUY", 1);
    algo.algo_strategy = "Adaptive";
    Order dn = Order::market("BUY", 1);
    dn.delta_neutral_order_type = "LMT";
    Order cond = Order::market("BUY", 1);
    cond.conditions.push_back({});
    Order scale = Order::limit("BUY", 1, 10);
    scale.scale_price_increment = 0.1;
    Order hedge = Order::market("BUY", 1);
    hedge.hedge_type = "D";
    Order peg = Order::market("BUY", 1);
    peg.order_type = "PEG BENCH";
    Order no_price = Order::market("BUY", 1);
    no_price.order_type = "LMT";
    Order zero = Order::market("BUY", 0);
    Order bad_text = Order::market("BUY", 1);
    bad_text.order_ref = "caf\xC3\xA9";
    Order nan_price = Order::limit("BUY", 1, std::numeric_limits<double>::quiet_NaN());

    struct Case {
        const char* name;
        int version;
        Order order;
    };
    const Case cases[] = {
        {"combo legs", 178, combo},       {"algo", 178, algo},          {"delta neutral", 178, dn},
        {"conditions", 178, cond},        {"scale", 178, scale},        {"hedge", 178, hedge},
        {"PEG BENCH", 178, peg},          {"LMT without price", 178, no_price},
        {"zero quantity", 178, zero},     {"non-ASCII text", 178, bad_text},
        {"NaN limit", 178, nan_price},    {"version 187", 187, Order::market("BUY", 1)},
        {"version 175", 175, Order::market("BUY", 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = encode_place_order(c.version, 1, aapl(), c.order);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind(), ErrorKind::InvalidArgument);
    }
    EXPECT_FALSE(encode_req_matching_symbols(1, "A\nB\x01").has_value());
    EXPECT_FALSE(encode_req_pnl(1, "DU\xFF", "").has_value());
    Contract bag = aapl();
    bag.sec_type = "BAG";
    auto combo_data = encode_req_mkt_data(1, bag, "", false);
    ASSERT_FALSE(combo_data.has_value());
    EXPECT_EQ(combo_data.error().kind(), ErrorKind::InvalidArgument);
    EXPECT_FALSE(encode_req_mkt_data(1, Contract::stock("A\x01"), "", false).has_value());
}

}  // namespace
}  // namespace quennet::tws
