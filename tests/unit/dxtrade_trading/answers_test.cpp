// Reading the answers of the symbol search, the instrument lookup and the order requests.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dxtrade/mod/instruments.hpp"
#include "dxtrade/mod/orders.hpp"

namespace quennet::dxtrade {
namespace {

TEST(SuggestAnswer, BareArrayAndWrappedObjectGiveTheSameResults) {
    const std::string list =
        R"([{"id":1234,"name":"AAPL","description":"Apple Inc.","type":"STOCK","extra":[1]},)"
        R"({"id":"EURUSD-7","name":"EUR/USD","type":"FX"},)"
        R"({"id":null,"name":"NOID"},{"name":"MISSING"},{"id":{"b":1,"a":[true,1.5]}},{"id":false}])";
    const std::vector<SymbolMatch> expected = {
        {"1234", "AAPL", "Apple Inc.", "STOCK"},
        {"EURUSD-7", "EUR/USD", std::nullopt, "FX"},
        {std::nullopt, "NOID", std::nullopt, std::nullopt},
        {std::nullopt, "MISSING", std::nullopt, std::nullopt},
        {R"({"a":[true,1.5],"b":1})", std::nullopt, std::nullopt, std::nullopt},
        {"false", std::nullopt, std::nullopt, std::nullopt},
    };
    auto bare = read_suggest_answer(list);
    ASSERT_TRUE(bare.has_value()) << bare.error().display();
    EXPECT_EQ(*bare, expected);
    auto wrapped = read_suggest_answer(R"( {"total":6,"suggests":)" + list + "}\n");
    ASSERT_TRUE(wrapped.has_value()) << wrapped.error().display();
    EXPECT_EQ(*wrapped, expected);
}

TEST(SuggestAnswer, EmptyForms) {
    for (const char* body : {"[]", "{}", R"({"suggests":[]})", R"({"other":1})"}) {
        SCOPED_TRACE(body);
        auto r = read_suggest_answer(body);
        ASSERT_TRUE(r.has_value()) << r.error().display();
        EXPECT_TRUE(r->empty());
    }
}

TEST(SuggestAnswer, MalformedAnswersAreIoErrors) {
    struct Case {
        const char* body;
        const char* text;
    };
    const Case cases[] = {
        {R"({"suggests":[],"suggests":[]})", "IO error: Failed to read JSON: duplicate field `suggests`"},
        {R"([{"name":5}])", "IO error: Failed to read JSON: invalid type: integer 5, expected a string at [0].name"},
        {R"({"suggests":[{"type":true}]})",
         "IO error: Failed to read JSON: invalid type: boolean true, expected a string at suggests[0].type"},
        {R"({"suggests":null})", "IO error: Failed to read JSON: invalid type: null, expected a sequence at suggests"},
        {R"("AAPL")",
         "IO error: Failed to read JSON: invalid type: string \"AAPL\", expected a sequence of suggestions or a map "
         "with suggests"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto r = read_suggest_answer(c.body);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind(), ErrorKind::Io);
        EXPECT_EQ(r.error().display(), c.text);
    }
    // Text after the value and text that is no JSON at all fail with the parser's message.
    for (const char* body : {"[] []", "[{}] x", "<html>", ""}) {
        SCOPED_TRACE(body);
        auto r = read_suggest_answer(body);
        ASSERT_FALSE(r.has_value());
        EXPECT_TRUE(r.error().display().starts_with("IO error: Failed to read JSON: ")) << r.error().display();
    }
}

TEST(InstrumentAnswer, ReadsTheRecordAndRefusesOtherShapes) {
    auto ok = read_instrument_answer(
        R"({"id":1,"symbol":"AAPL","description":"Apple","type":"STOCK","currency":"USD","precision":2,)"
        R"("priceIncrement":0.01,"lotSize":1,"open":true,"additionalFields":{"isin":"US0378331005"},"exDividends":[]})");
    ASSERT_TRUE(ok.has_value()) << ok.error().display();
    EXPECT_EQ(ok->id, "1");
    EXPECT_EQ(ok->symbol, "AAPL");
    EXPECT_EQ(ok->precision, 2);
    EXPECT_EQ(ok->price_increment, 0.01);
    EXPECT_EQ(ok->open, true);
    ASSERT_TRUE(ok->additional_fields.has_value());
    EXPECT_EQ(ok->additional_fields->at("isin"), "US0378331005");

    auto fraction = read_instrument_answer(R"({"symbol":"AAPL","precision":2.0})");
    ASSERT_FALSE(fraction.has_value());
    EXPECT_EQ(fraction.error().kind(), ErrorKind::Io);
    EXPECT_TRUE(fraction.error().display().starts_with("IO error: Failed to read JSON: ")) << fraction.error().display();
    EXPECT_NE(fraction.error().display().find("precision"), std::string::npos) << fraction.error().display();

    for (const char* body : {R"({"symbol":"AAPL"} {})", "[]", "null"}) {
        SCOPED_TRACE(body);
        auto r = read_instrument_answer(body);
        ASSERT_FALSE(r.has_value());
        EXPECT_TRUE(r.error().display().starts_with("IO error: Failed to read JSON: ")) << r.error().display();
    }
}

// The order id of an order or close answer: "orderId", else "orderChainId", each only as a
// non-empty string or an integer; the last of a member given twice counts.
TEST(OrderAnswer, TheOrderIdItNames) {
    struct Case {
        std::string body;
        std::optional<std::string> id;
    };
    const Case cases[] = {
        {R"({"orderChainId":700001,"orderId":700001,"status":"WORKING"})", "700001"},
        {R"({"orderId":"A-1","orderChainId":"C-1"})", "A-1"},
        {"\xEF\xBB\xBF" R"({"orderId":"A"})", "A"},  // a byte order mark in front
        {R"({"orderId":"\u00e9\u0000"})", std::string("\xC3\xA9\0", 3)},
        // orderId that is no id: orderChainId counts.
        {R"({"orderId":"","orderChainId":"C-1"})", "C-1"},
        {R"({"orderId":null,"orderChainId":42})", "42"},
        {R"({"orderId":1.5,"orderChainId":"C"})", "C"},
        {R"({"orderId":true,"orderChainId":"C"})", "C"},
        {R"({"orderId":{"id":1},"orderChainId":[1]})", std::nullopt},
        // Integers as their decimal text; a number with a fraction or an exponent is none.
        {R"({"orderId":-7})", "-7"},
        {R"({"orderId":18446744073709551615})", "18446744073709551615"},
        {R"({"orderId":-0})", "0"},
        {R"({"orderId":3.0})", std::nullopt},
        {R"({"orderId":1e2})", std::nullopt},
        // Given twice: the last counts, whatever the earlier one held.
        {R"({"orderId":"A","orderId":"B"})", "B"},
        {R"({"orderId":"A","orderId":null,"orderChainId":"C"})", "C"},
        {R"({"orderId":"A","orderId":true})", std::nullopt},
        {R"({"orderId":[],"orderId":"B"})", "B"},
        {R"({"orderChainId":"C","orderChainId":""})", std::nullopt},
        // Names match exactly.
        {R"({"orderid":"x","OrderId":"y"})", std::nullopt},
        {R"({"status":"CANCELED"})", std::nullopt},
        // Not a JSON object: no id.
        {"{}", std::nullopt},
        {R"([{"orderId":"A"}])", std::nullopt},
        {R"("A")", std::nullopt},
        {"5", std::nullopt},
        {"null", std::nullopt},
        {"", std::nullopt},
        {"<html>", std::nullopt},
        {R"({"orderId":"A"} x)", std::nullopt},
        {R"({"orderId":"A")", std::nullopt},
        // Beyond the reader's limits (an integer outside 64 bits anywhere): no id.
        {R"({"orderId":"A","n":18446744073709551616})", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(answered_order_id(c.body), c.id) << testing::PrintToString(c.body);
}

}  // namespace
}  // namespace quennet::dxtrade
