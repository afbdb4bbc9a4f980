#include "tws/decoder.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "tws/decode_parts.hpp"
#include "wire_text.hpp"

namespace quennet::tws {
namespace {

using testing::nul;

// A real openOrder as TWS sent it at the 170..176 layout (136 fields), and a real orderStatus.
const std::string kCapturedOpenOrder176 =
    "5|2|637533641|ES|FUT|20250919|0|?|50|CME|USD|ESU5|ES|BUY|1|LMT|5800.0|0.0|DAY||DU1234567||0||100|2126726143|0|0|"
    "0||2126726143.0/DU1234567/100||||||||||0||-1|0||||||2147483647|0|0|0||3|0|0||0|0||0|None||0||||?|0|0||0|0||||||0|"
    "0|0|2147483647|2147483647|||0||IB|0|0||0|0|Submitted|1.7976931348623157E308|1.7976931348623157E308|1."
    "7976931348623157E308|1.7976931348623157E308|1.7976931348623157E308|1.7976931348623157E308|1.7976931348623157E308|"
    "1.7976931348623157E308|1.7976931348623157E308||||||0|0|0|None|1.7976931348623157E308|5801.0|1.7976931348623157E30"
    "8|1.7976931348623157E308|1.7976931348623157E308|1.7976931348623157E308|0||||0|1|0|0|0|||0||||||";
const std::string kCapturedOrderStatus = "3|13|Filled|100|0|196.52|1376327563|0|196.52|100||0|";

// The same openOrder at the 178 layout: the empty faProfile (field 34) removed.
std::string open_order_178() {
    std::string s = kCapturedOpenOrder176;
    std::size_t pos = 0;
    for (int i = 0; i < 34; ++i) pos = s.find('|', pos) + 1;
    s.erase(pos, 1);
    return s;
}

OpenOrder decode_open_order_fully(const std::string& text, int version) {
    std::string payload = nul(text);
    detail::FieldReader r(payload);
    EXPECT_EQ(r.next_view(), "5");
    OpenOrder oo = detail::decode_open_order(r, version);
    EXPECT_TRUE(r.at_end()) << "fields left over after index " << r.index();
    return oo;
}

TEST(TwsDecoder, CapturedOpenOrderEveryFieldInPlace) {
    OpenOrder oo = decode_open_order_fully(open_order_178(), 178);
    EXPECT_EQ(oo.order_id, 2);
    const Contract& c = oo.contract;
    EXPECT_EQ(c.con_id, 637533641);
    EXPECT_EQ(c.symbol, "ES");
    EXPECT_EQ(c.sec_type, "FUT");
    EXPECT_EQ(c.last_trade_date_or_contract_month, "20250919");
    EXPECT_EQ(c.strike, 0.0);
    EXPECT_EQ(c.right, "?");
    EXPECT_EQ(c.multiplier, "50");
    EXPECT_EQ(c.exchange, "CME");
    EXPECT_EQ(c.currency, "USD");
    EXPECT_EQ(c.local_symbol, "ESU5");
    EXPECT_EQ(c.trading_class, "ES");

    const Order& o = oo.order;
    EXPECT_EQ(o.order_id, 2);
    EXPECT_EQ(o.action, "BUY");
    EXPECT_EQ(o.total_quantity.text, "1");
    EXPECT_EQ(o.order_type, "LMT");
    EXPECT_EQ(o.lmt_price, 5800.0);
    EXPECT_EQ(o.aux_price, 0.0);
    EXPECT_EQ(o.tif, "DAY");
    EXPECT_EQ(o.oca_group, "");
    EXPECT_EQ(o.account, "DU1234567");
    EXPECT_EQ(o.open_close, "");
    EXPECT_EQ(o.origin, 0);
    EXPECT_EQ(o.order_ref, "");
    EXPECT_EQ(o.client_id, 100);
    EXPECT_EQ(o.perm_id, 2126726143);
    EXPECT_FALSE(o.outside_rth);
    EXPECT_FALSE(o.hidden);
    EXPECT_EQ(o.discretionary_amt, 0.0);
    EXPECT_EQ(o.good_after_time, "");
    EXPECT_EQ(o.fa_group, "");
    EXPECT_EQ(o.model_code, "");
    EXPECT_EQ(o.good_till_date, "");
    EXPECT_EQ(o.rule80a, "");
    EXPECT_EQ(o.percent_offset, std::nullopt);
    EXPECT_EQ(o.short_sale_slot, 0);
    EXPECT_EQ(o.exempt_code, -1);
    EXPECT_EQ(o.auction_strategy, 0);
    EXPECT_EQ(o.starting_price, std::nullopt);
    EXPECT_EQ(o.display_size, 2147483647);
    EXPECT_FALSE(o.block_order);
    EXPECT_FALSE(o.sweep_to_fill);
    EXPECT_FALSE(o.all_or_none);
    EXPECT_EQ(o.min_qty, std::nullopt);
    EXPECT_EQ(o.oca_type, 3);
    EXPECT_EQ(o.parent_id, 0);
    EXPECT_EQ(o.trigger_method, 0);
    EXPECT_EQ(o.volatility, std::nullopt);
    EXPECT_EQ(o.volatility_type, 0);
    EXPECT_EQ(o.delta_neutral_order_type, "None");
    EXPECT_EQ(o.delta_neutral_aux_price, std::nullopt);
    EXPECT_EQ(o.delta_neutral_con_id, 0);
    EXPECT_EQ(o.delta_neutral_open_close, "?");
    EXPECT_FALSE(o.delta_neutral_short_sale);
    EXPECT_FALSE(o.continuous_update);
    EXPECT_EQ(o.reference_price_type, 0);
    EXPECT_EQ(o.basis_points_type, std::nullopt);
    EXPECT_TRUE(o.combo_legs.empty());
    EXPECT_EQ(o.scale_init_level_size, std::nullopt);
    EXPECT_EQ(o.scale_subs_level_size, std::nullopt);
    EXPECT_EQ(o.scale_price_increment, std::nullopt);
    EXPECT_EQ(o.hedge_type, "");
    EXPECT_FALSE(o.opt_out_smart_routing);
    EXPECT_EQ(o.clearing_account, "");
    EXPECT_EQ(o.clearing_intent, "IB");
    EXPECT_FALSE(o.not_held);
    EXPECT_FALSE(o.delta_neutral_contract.has_value());
    EXPECT_EQ(o.algo_strategy, "");
    EXPECT_FALSE(o.solicited);
    EXPECT_FALSE(o.what_if);
    EXPECT_FALSE(o.randomize_size);
    EXPECT_FALSE(o.randomize_price);
    EXPECT_TRUE(o.conditions.empty());
    EXPECT_EQ(o.adjusted_order_type, "None");
    EXPECT_EQ(o.trigger_price, std::nullopt);
    EXPECT_EQ(o.trail_stop_price, 5801.0);
    EXPECT_EQ(o.lmt_price_offset, std::nullopt);
    EXPECT_EQ(o.adjusted_stop_price, std::nullopt);
    EXPECT_EQ(o.adjusted_trailing_amount, std::nullopt);
    EXPECT_EQ(o.adjustable_trailing_unit, 0);
    EXPECT_EQ(o.soft_dollar_tier_name, "");
    EXPECT_EQ(o.cash_qty, 0.0);
    EXPECT_TRUE(o.dont_use_auto_price_for_hedge);
    EXPECT_FALSE(o.is_oms_container);
    EXPECT_FALSE(o.discretionary_up_to_limit_price);
    EXPECT_EQ(o.use_price_mgmt_algo, false);
    EXPECT_EQ(o.duration, std::nullopt);
    EXPECT_EQ(o.post_to_ats, std::nullopt);
    EXPECT_FALSE(o.auto_cancel_parent);
    EXPECT_EQ(o.min_trade_qty, std::nullopt);
    EXPECT_EQ(o.compete_against_best_offset, std::nullopt);
    EXPECT_EQ(o.mid_offset_at_half, std::nullopt);

    const OrderState& s = oo.state;
    EXPECT_EQ(s.status, "Submitted");
    EXPECT_EQ(s.init_margin_before, "1.7976931348623157E308");
    EXPECT_EQ(s.equity_with_loan_after, "1.7976931348623157E308");
    EXPECT_EQ(s.commission, std::nullopt);
    EXPECT_EQ(s.commission_currency, "");
    EXPECT_EQ(s.warning_text, "");
}

TEST(TwsDecoder, CapturedOpenOrderAt176HasFaProfileAndDecodesAlike) {
    OpenOrder at176 = decode_open_order_fully(kCapturedOpenOrder176, 176);
    OpenOrder at178 = decode_open_order_fully(open_order_178(), 178);
    EXPECT_EQ(at176, at178);
    // Read at the wrong version the walk goes astray: it fails or misplaces the status.
    auto wrong = decode(nul(kCapturedOpenOrder176), 178);
    if (wrong.has_value()) {
        EXPECT_NE(std::get<OpenOrder>(*wrong).state.status, "Submitted");
    }
}

TEST(TwsDecoder, CapturedOrderStatus) {
    auto msg = decode(nul(kCapturedOrderStatus), 178);
    ASSERT_TRUE(msg.has_value()) << msg.error().message();
    const auto& s = std::get<OrderStatus>(*msg);
    EXPECT_EQ(s.order_id, 13);
    EXPECT_EQ(s.status, "Filled");
    EXPECT_EQ(s.filled.text, "100");
    EXPECT_EQ(s.remaining.value(), 0.0);
    EXPECT_EQ(s.avg_fill_price, 196.52);
    EXPECT_EQ(s.perm_id, 1376327563);
    EXPECT_EQ(s.parent_id, 0);
    EXPECT_EQ(s.last_fill_price, 196.52);
    EXPECT_EQ(s.client_id, 100);
    EXPECT_EQ(s.why_held, "");
    EXPECT_EQ(s.mkt_cap_price, 0.0);
}

TEST(TwsDecoder, OpenOrderConditionalBlocks) {
    // Scale block (increment > 0), hedge param, delta-neutral contract, algo params, PEG BENCH
    // block, two conditions and a combo leg: every ▶ rule shifts the fields after it.
    std::string s = open_order_178();
    auto fields = [&] {
        std::vector<std::string> out;
        std::string cur;
        for (char ch : s) {
            if (ch == '|') {
                out.push_back(cur);
                cur.clear();
            } else {
                cur.push_back(ch);
            }
        }
        return out;
    }();
    fields[15] = "PEG BENCH";
    fields[78] = "1|11|2|BUY|SMART|0|0||-1";   // one combo leg
    fields[83] = "0.25|0.5|3|1.5|1|4|5|1";      // scale increment + 7 fields
    fields[84] = "D|beta=1";                    // hedge type + param
    fields[89] = "1|99|0.5|101.25";             // delta-neutral contract
    fields[90] = "Adaptive|1|adaptivePriority|Normal";
    fields[109] = "0|12|1|0.5|1.5|ISLAND";       // randomizePrice + PEG BENCH block
    fields[110] = "2|1|a|1|150.5|265598|SMART|2|5|o|STK|SMART|AAPL|1|0";  // conditions + ignoreRth + cancel
    std::string text;
    for (auto& f : fields) text += f + "|";
    OpenOrder oo = decode_open_order_fully(text, 178);
    const Order& o = oo.order;
    ASSERT_EQ(o.combo_legs.size(), 1u);
    EXPECT_EQ(o.combo_legs[0].con_id, 11);
    EXPECT_EQ(o.combo_legs[0].action, "BUY");
    EXPECT_EQ(o.scale_price_increment, 0.25);
    EXPECT_EQ(o.scale_random_percent, true);
    EXPECT_EQ(o.scale_init_fill_qty, 5);
    EXPECT_EQ(o.hedge_param, "beta=1");
    ASSERT_TRUE(o.delta_neutral_contract.has_value());
    EXPECT_EQ(o.delta_neutral_contract->price, 101.25);
    ASSERT_EQ(o.algo_params.size(), 1u);
    EXPECT_EQ(o.algo_params[0].value, "Normal");
    EXPECT_EQ(o.reference_contract_id, 12);
    EXPECT_EQ(o.reference_exchange_id, "ISLAND");
    ASSERT_EQ(o.conditions.size(), 2u);
    EXPECT_EQ(o.conditions[0].value, "150.5");
    EXPECT_EQ(o.conditions[0].trigger_method, 2);
    EXPECT_FALSE(o.conditions[1].is_conjunction_and);
    EXPECT_EQ(o.conditions[1].symbol, "AAPL");
    EXPECT_TRUE(o.conditions_ignore_rth);
    EXPECT_EQ(oo.state.status, "Submitted");
    EXPECT_EQ(o.trail_stop_price, 5801.0);
}

TEST(TwsDecoder, MessageTable) {
    struct Case {
        const char* text;
        int version;
        Incoming expected;
    };
    Position pos;
    pos.account = "DU1234567";
    pos.contract.con_id = 76792991;
    pos.contract.symbol = "TSLA";
    pos.contract.sec_type = "STK";
    pos.contract.exchange = "NASDAQ";
    pos.contract.currency = "USD";
    pos.contract.local_symbol = "TSLA";
    pos.contract.trading_class = "NMS";
    pos.position = Decimal("500");
    pos.avg_cost = 196.77;
    Position big = pos;
    big.position = Decimal("-0.5");
    big.avg_cost = 12345678.0;
    // Older position layouts: version 2 has no average cost, version 1 no trading class either.
    Position pos_v2 = pos;
    pos_v2.avg_cost = 0.0;
    Position pos_v1 = pos_v2;
    pos_v1.contract.trading_class.clear();

    ContractDescription aapl;
    aapl.contract.con_id = 265598;
    aapl.contract.symbol = "AAPL";
    aapl.contract.sec_type = "STK";
    aapl.contract.primary_exchange = "NASDAQ";
    aapl.contract.currency = "USD";
    aapl.contract.description = "APPLE INC";
    aapl.derivative_sec_types = {"OPT", "WAR"};
    ContractDescription aapl175 = aapl;
    aapl175.contract.description.clear();

    const Case cases[] = {
        {"15|1|DU111111,DU222222|", 178, ManagedAccounts{{"DU111111", "DU222222"}}},
        {"15|1|DU1, DU2,,|", 178, ManagedAccounts{{"DU1", "DU2"}}},
        {"15|1||", 178, ManagedAccounts{}},
        {"9|1|1000|", 178, NextValidId{1000}},
        {"4|2|-1|2104|Market data farm connection is OK:usfarm||", 178,
         Notice{-1, 2104, "Market data farm connection is OK:usfarm", ""}},
        {"4|2|42|201|Order rejected - reason:caf\\u00e9 \\ud83d\\ude00|{\"k\":1}|", 178,
         Notice{42, 201, "Order rejected - reason:caf\xC3\xA9 \xF0\x9F\x98\x80", "{\"k\":1}"}},
        {"61|3|DU1234567|76792991|TSLA|STK||0.0|||NASDAQ|USD|TSLA|NMS|500|196.77|", 178, pos},
        {"61|3|DU1234567|76792991|TSLA|STK||0.0|||NASDAQ|USD|TSLA|NMS|-0.5|1.2345678E7|", 178, big},
        {"61|2|DU1234567|76792991|TSLA|STK||0.0|||NASDAQ|USD|TSLA|NMS|500|", 178, pos_v2},
        {"61|1|DU1234567|76792991|TSLA|STK||0.0|||NASDAQ|USD|TSLA|500|", 178, pos_v1},
        {"62|1|", 178, PositionEnd{}},
        {"53|1|", 178, OpenOrderEnd{}},
        {"63|1|9001|DU111111|NetLiquidation|100000.00|USD|", 178,
         AccountSummaryRow{9001, "DU111111", "NetLiquidation", "100000.00", "USD"}},
        {"63|1|9001|DU111111|AccountType|INDIVIDUAL||", 178,
         AccountSummaryRow{9001, "DU111111", "AccountType", "INDIVIDUAL", ""}},
        {"64|1|9001|", 178, AccountSummaryEnd{9001}},
        {"94|9002|12.5|100.25|0.0|", 178, PnL{9002, 12.5, 100.25, 0.0}},
        {"94|9002|12.5|1.7976931348623157E308|1.7976931348623157E308|", 178, PnL{9002, 12.5, std::nullopt, std::nullopt}},
        {"94|9002|12.5|", 128, PnL{9002, 12.5, std::nullopt, std::nullopt}},
        {"94|9002|12.5|3.5|", 130, PnL{9002, 12.5, 3.5, std::nullopt}},
        {"79|9003|1|265598|AAPL|STK|NASDAQ|USD|2|OPT|WAR|APPLE INC||", 178, SymbolSamples{9003, {aapl}}},
        {"79|9003|1|265598|AAPL|STK|NASDAQ|USD|2|OPT|WAR|", 175, SymbolSamples{9003, {aapl175}}},
        {"79|9003|0|", 178, SymbolSamples{9003, {}}},
        {"52|1|9004|", 178, ContractDataEnd{9004}},
        {"49|1|1735810200|", 178, CurrentTime{1735810200}},
        // Market data: a bid with its size, a delayed last without attributes (version 2), an
        // empty book side (-1), sizes, a trade time, a generic tick and the request's frame.
        {"1|6|9005|1|189.5|100|1|", 178, TickPrice{9005, 1, 189.5, Decimal("100"), 1}},
        {"1|2|9005|68|189.51|10|", 178, TickPrice{9005, 68, 189.51, Decimal("10"), 0}},
        {"1|6|9005|2|-1.0|0|0|", 178, TickPrice{9005, 2, -1.0, Decimal("0"), 0}},
        {"2|6|9005|8|123456|", 178, TickSize{9005, 8, Decimal("123456")}},
        {"46|6|9005|45|1735810200|", 178, TickString{9005, 45, "1735810200"}},
        {"45|6|9005|49|0.0|", 178, TickGeneric{9005, 49, 0.0}},
        {"58|1|9005|3|", 178, MarketDataTypeUpdate{9005, 3}},
        {"81|9005|0.01|9c0001|3|", 178, TickReqParams{9005, 0.01, "9c0001", 3}},
        {"57|1|9006|", 178, TickSnapshotEnd{9006}},
        {"11|9001|2|...|", 178, Skipped{11}},
        {"59|1|x|", 178, Skipped{59}},
        {"999|", 178, Skipped{999}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto got = decode(nul(c.text), c.version);
        ASSERT_TRUE(got.has_value()) << got.error().message();
        EXPECT_EQ(*got, c.expected);
    }
}

TEST(TwsDecoder, ContractDataFromRealLayout) {
    const char* text =
        "10|9001|TSLA|STK||0||SMART|USD|TSLA|NMS|NMS|76792991|0.01||ACTIVETIM,AD,WHATIF|SMART,AMEX,PSX|1|0|TESLA "
        "INC|NASDAQ||Consumer, Cyclical|Auto Manufacturers|Auto-Cars/Light "
        "Trucks|US/Eastern|20221229:0400-20221229:2000;20221230:CLOSED|20221229:0930-20221229:1600|||1|ISIN|"
        "US88160R1014|1|||26,26,26||COMMON|1|1|100|";
    auto got = decode(nul(text), 178);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    const auto& d = std::get<ContractData>(*got);
    EXPECT_EQ(d.request_id, 9001);
    EXPECT_EQ(d.details.contract.symbol, "TSLA");
    EXPECT_EQ(d.details.contract.con_id, 76792991);
    EXPECT_EQ(d.details.contract.exchange, "SMART");
    EXPECT_EQ(d.details.contract.primary_exchange, "NASDAQ");
    EXPECT_EQ(d.details.contract.multiplier, "");
    EXPECT_EQ(d.details.market_name, "NMS");
    EXPECT_EQ(d.details.min_tick, 0.01);
    EXPECT_EQ(d.details.long_name, "TESLA INC");
    EXPECT_EQ(d.details.industry, "Consumer, Cyclical");
    EXPECT_EQ(d.details.time_zone_id, "US/Eastern");
    EXPECT_EQ(d.details.trading_hours,
              (std::vector<std::string>{"20221229:0400-20221229:2000", "20221230:CLOSED"}));
    ASSERT_EQ(d.details.sec_id_list.size(), 1u);
    EXPECT_EQ(d.details.sec_id_list[0].value, "US88160R1014");
    EXPECT_EQ(d.details.agg_group, 1);
    EXPECT_EQ(d.details.market_rule_ids, "26,26,26");
    EXPECT_EQ(d.details.stock_type, "COMMON");
    EXPECT_EQ(d.details.suggested_size_increment.text, "100");
}

TEST(TwsDecoder, MalformedInputIsAnErrorNeverACrash) {
    struct Case {
        const char* name;
        std::string payload;
    };
    std::vector<Case> cases = {
        {"empty", std::string()},
        {"no trailing NUL", std::string("9\0" "1\0" "1000", 8)},
        {"id not a number", nul("abc|1|")},
        {"int field holds text", nul("9|1|ten|")},
        {"int field overflows", nul("9|1|99999999999|")},
        {"double field holds text", nul("61|3|DU1|1|X|STK||zero|||N|USD|X|X|1|1|")},
        {"managedAccounts without list", nul("15|1|")},
        {"error without text", nul("4|2|-1|2104|")},
        {"negative count", nul("79|1|-1|")},
        {"tickPrice without its price", nul("1|6|9005|1|")},
        {"tickPrice price holds text", nul("1|6|9005|1|bid|100|0|")},
        {"tickReqParams without permissions", nul("81|9005|0.01|9c0001|")},
        {"huge count", nul("79|1|2000000000|1|A|STK|N|USD|0||||")},
        {"unknown condition type",
         nul(std::string("5|1|1|A|STK||0|?||SMART|USD|A|A|BUY|1|LMT|1.0|0|DAY||DU1||0||1|1|0|0|0||||||||||0||-1|0|||||") +
             "|0|0|0|0||0|0|0||0|0||0|||0|0||||||0|0|0|||||0||IB|0|0||0|0|Submitted||||||||||||||||0|0|1|9|a|")},
        {"binary garbage", std::string("\xff\xfe\x00\x01\x00", 5)},
    };
    // Every truncation of the captured openOrder at a field boundary, and inside a field.
    std::string full = nul(open_order_178());
    for (std::size_t i = 1; i < full.size(); ++i) {
        if (full[i - 1] == '\0' || i % 7 == 0) cases.push_back({"truncated openOrder", full.substr(0, i)});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << " (" << c.payload.size() << " bytes)");
        auto got = decode(c.payload, 178);
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().kind(), ErrorKind::Protocol);
        EXPECT_NE(got.error().message().find("malformed"), std::string::npos);
    }
}

}  // namespace
}  // namespace quennet::tws
