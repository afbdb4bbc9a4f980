#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "model/account_metrics.hpp"
#include "model/instrument.hpp"
#include "model/json_read.hpp"
#include "model/order.hpp"
#include "model/position.hpp"

namespace quennet {
namespace {

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(QUENNET_FIXTURES_DIR) + "/model/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(RecordRead, LenientTextTakesStringsNumbersAndCompactJson) {
    struct Case {
        const char* value;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {R"("A-17")", "A-17"},
        {"123456789", "123456789"},
        {"-42", "-42"},
        {"18446744073709551615", "18446744073709551615"},
        {"1.5", "1.5"},
        {"3.0", "3.0"},
        {"true", "true"},
        {R"([1, "a", null])", R"([1,"a",null])"},
        {R"({"b": 1, "a": {"c": false}})", R"({"a":{"c":false},"b":1})"},
        {"null", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        auto order = read_record_json<Order>(std::string(R"({"orderId": )") + c.value + "}");
        ASSERT_TRUE(order) << order.error().text();
        EXPECT_EQ(order->order_id, c.expected);
        auto key = read_record_json<PositionKey>(std::string(R"({"instrumentId": )") + c.value + "}");
        ASSERT_TRUE(key) << key.error().text();
        EXPECT_EQ(key->instrument_id, c.expected);
    }
}

// One member per row: does the record read, and if not, what does the error say.
TEST(RecordRead, StrictNumberKinds) {
    struct Case {
        const char* text;
        const char* error;  // nullptr: reads
    };
    const Case order_cases[] = {
        {R"({"version": 3})", nullptr},
        {R"({"version": -9223372036854775808})", nullptr},
        {R"({"version": 3.5})", "invalid type: floating point 3.5, expected an integer at version"},
        {R"({"version": 3.0})", "invalid type: floating point 3.0, expected an integer at version"},
        {R"({"legCount": 9223372036854775808})",
         "invalid value: integer 9223372036854775808, expected a 64-bit signed integer at legCount"},
        {R"({"quantity": 3})", nullptr},
        {R"({"quantity": 18446744073709551615})", nullptr},
        {R"({"quantity": "3"})", R"(invalid type: string "3", expected a number at quantity)"},
        {R"({"finalStatus": 1})", "invalid type: integer 1, expected a boolean at finalStatus"},
        {R"({"account": 7})", "invalid type: integer 7, expected a string at account"},
        {R"({"legs": {}})", "invalid type: map, expected a sequence at legs"},
        {R"({"legs": [{"price": 1}, {"price": "2"}]})",
         R"(invalid type: string "2", expected a number at legs[1].price)"},
        {R"({"legs": [null]})", "invalid type: null, expected struct OrderLeg with 8 elements at legs[0]"},
        {R"({"createdTime": 1.5e12})", "invalid type: floating point 1500000000000.0, expected an integer at createdTime"},
    };
    for (const Case& c : order_cases) {
        SCOPED_TRACE(c.text);
        auto r = read_record_json<Order>(c.text);
        if (c.error) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().text(), c.error);
        } else {
            EXPECT_TRUE(r) << r.error().text();
        }
    }
    const Case instrument_cases[] = {
        {R"({"precision": 2})", nullptr},
        {R"({"precision": -2147483648})", nullptr},
        {R"({"precision": 2.0})", "invalid type: floating point 2.0, expected a 32-bit integer at precision"},
        {R"({"currencyPrecision": 2147483648})",
         "invalid value: integer 2147483648, expected a 32-bit signed integer at currencyPrecision"},
        {R"({"open": "yes"})", R"(invalid type: string "yes", expected a boolean at open)"},
        {R"({"additionalFields": []})", "invalid type: sequence, expected a map at additionalFields"},
    };
    for (const Case& c : instrument_cases) {
        SCOPED_TRACE(c.text);
        auto r = read_record_json<Instrument>(c.text);
        if (c.error) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().text(), c.error);
        } else {
            EXPECT_TRUE(r) << r.error().text();
        }
    }
    EXPECT_EQ(read_record_json<Order>(R"({"quantity": 3})")->quantity, 3.0);
    EXPECT_EQ(read_record_json<Instrument>(R"({"precision": -2147483648})")->precision, -2147483648LL);
}

TEST(RecordRead, MissingOrNullIsAbsentAndUnknownKeysAreIgnored) {
    const char* texts[] = {
        "{}",
        R"({"account": null, "legs": null, "version": null, "instruments": null, "finalStatus": null})",
        R"({"unknown": 1, "unknown": [2], "ACCOUNT": "x"})",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        auto r = read_record_json<Order>(text);
        ASSERT_TRUE(r) << r.error().text();
        EXPECT_EQ(*r, Order{});
    }
    EXPECT_EQ(read_record_json<Position>("{}").value(), Position{});
    EXPECT_EQ(read_record_json<Instrument>("{}").value(), Instrument{});
    EXPECT_EQ(read_record_json<AccountMetrics>("{}").value(), AccountMetrics{});
}

TEST(RecordRead, MemberGivenTwiceFailsTheRecord) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {R"({"account": "a", "account": "b"})", "duplicate field `account`"},
        {R"({"orderId": null, "orderId": 1})", "duplicate field `orderId`"},
        {R"({"legs": [{"price": 1, "price": 2}]})", "duplicate field `price` at legs[0]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = read_record_json<Order>(c.text);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), c.error);
    }
}

TEST(RecordRead, RecordMustBeAnObjectAndTextMustParse) {
    EXPECT_EQ(read_record_json<Order>("[]").error().text(),
              "invalid type: sequence, expected struct Order with 27 elements");
    EXPECT_EQ(read_record_json<AccountMetrics>(R"("x")").error().text(),
              R"(invalid type: string "x", expected struct AccountMetrics with 12 elements)");
    EXPECT_FALSE(read_record_json<Order>(R"({"account": )"));
    EXPECT_FALSE(read_record_json<Order>(R"({"account": "a"} {})"));
    EXPECT_FALSE(read_record_json<Order>(""));
}

TEST(RecordRead, NestingDeeperThan128LevelsIsAParseError) {
    auto nested = [](int depth) {
        // depth counts the record object itself.
        return R"({"takeProfit": )" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
    };
    EXPECT_TRUE(read_record_json<Position>(nested(128)));
    auto too_deep = read_record_json<Position>(nested(129));
    ASSERT_FALSE(too_deep);
    EXPECT_NE(too_deep.error().text().find("too deep"), std::string::npos) << too_deep.error().text();
}

TEST(RecordRead, FullOrderFixture) {
    auto r = read_record_json<Order>(fixture("order_full.json"));
    ASSERT_TRUE(r) << r.error().text();
    const Order& o = *r;
    EXPECT_EQ(o.account, "ACC-1");
    EXPECT_EQ(o.order_id, "123456789");
    EXPECT_EQ(o.version, 3);
    EXPECT_EQ(o.final_status, false);
    ASSERT_TRUE(o.legs);
    ASSERT_EQ(o.legs->size(), 1u);
    EXPECT_EQ((*o.legs)[0].position_effect, "OPENING");
    EXPECT_EQ((*o.legs)[0].leg_ratio, 1.0);
    EXPECT_EQ((*o.legs)[0].average_price, std::nullopt);
    EXPECT_EQ(o.order_chain_id, "987654321");
    EXPECT_EQ(o.instruments, nlohmann::json::parse(R"({"AAPL": {"id": 1001}})"));
    EXPECT_EQ(o.created_time, 1741959000000);
    EXPECT_EQ(o.last_fill_time, std::nullopt);
}

TEST(RecordRead, JsonValuesAreKeptUnchanged) {
    const std::string text = fixture("position_and_instrument.json");
    auto doc = nlohmann::json::parse(text);
    auto parsed = parse_json(text);
    ASSERT_TRUE(parsed);
    simdjson::dom::element position_el = (*parsed)["position"].value();
    simdjson::dom::element instrument_el = (*parsed)["instrument"].value();

    auto p = read_record<Position>(position_el);
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(p->take_profit, doc["position"]["takeProfit"]);
    EXPECT_EQ(p->stop_loss, std::nullopt);
    EXPECT_EQ(p->quantity, -50.0);
    ASSERT_TRUE(p->position_key);
    EXPECT_EQ(p->position_key->instrument_id, "1001");
    EXPECT_EQ(p->symbol, std::nullopt);

    auto i = read_record<Instrument>(instrument_el);
    ASSERT_TRUE(i) << i.error().text();
    EXPECT_EQ(i->description, "Apple Inc. | common stock");
    EXPECT_EQ(i->subtype, std::nullopt);
    EXPECT_EQ(i->quantity_increment, 1.0);
    ASSERT_TRUE(i->additional_fields);
    EXPECT_EQ(i->additional_fields->size(), 4u);
    EXPECT_EQ(i->additional_fields->at("borrowRate"), 0.5);
    EXPECT_EQ(i->additional_fields->at("nothing"), nullptr);
    EXPECT_EQ(to_json_value(position_el), doc["position"]);
}

TEST(RecordRead, ListsFromArrays) {
    auto ok = read_list_json<Position>(R"([{"uid": "a"}, {}, {"uid": "c"}])");
    ASSERT_TRUE(ok) << ok.error().text();
    ASSERT_EQ(ok->size(), 3u);
    EXPECT_EQ((*ok)[2].uid, "c");
    EXPECT_TRUE(read_list_json<Position>("[]").value().empty());

    auto bad_item = read_list_json<Position>(R"([{"uid": "a"}, {"uid": 2}])");
    ASSERT_FALSE(bad_item);
    EXPECT_EQ(bad_item.error().text(), "invalid type: integer 2, expected a string at [1].uid");
    auto not_a_list = read_list_json<Position>(R"({"uid": "a"})");
    ASSERT_FALSE(not_a_list);
    EXPECT_EQ(not_a_list.error().text(), "invalid type: map, expected a sequence");
}

TEST(RecordRead, ValueText) {
    const std::pair<const char*, const char*> cases[] = {
        {"null", ""}, {R"("x y")", "x y"}, {"12345", "12345"}, {"-0.25", "-0.25"},
        {"false", "false"}, {R"({"k": [true]})", R"({"k":[true]})"},
    };
    for (const auto& [json, text] : cases) {
        auto parsed = parse_json(json);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(value_text(*parsed), text) << json;
    }
}

}  // namespace
}  // namespace quennet
