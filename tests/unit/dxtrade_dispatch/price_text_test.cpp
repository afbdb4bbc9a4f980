// Price messages are read straight from their text where it keeps to plain JSON; the events must
// be exactly those of the tree reader, and anything else must be left to it.
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "dxtrade/ws/dispatch.hpp"
#include "dxtrade/ws/price_text.hpp"

namespace quennet::dxtrade {
namespace {

struct Case {
    const char* name;
    std::string text;
    bool read_from_text;  // false: left to the tree reader
};

std::string quote(std::string_view record) {
    return fmt::format(R"({{"accountId":null,"body":[{}],"type":"QUOTE"}})", record);
}

std::vector<Case> cases() {
    return {
        {"quotes as the platform writes them",
         R"({"accountId":null,"body":[{"ask":593.42,"bid":593.29,"date":1765915200000,"markPrice":593.36,"symbol":"JO"},)"
         R"({"ask":748.68,"bid":748.5,"date":1765915200002,"markPrice":748.59,"symbol":"XX"}],"type":"QUOTE"})",
         true},
        {"trade", R"({"accountId":null,"body":[{"last":333.15,"lastDirection":-1,"quantity":191,"symbol":"IL",)"
                  R"("time":1765915250345,"volume":2311819}],"type":"TRADE"})",
         true},
        {"summary (no events)", R"({"accountId":null,"body":[{"dayHigh":633.84,"openInterest":61826,"symbol":"Q"}],)"
                                R"("type":"SUMMARY"})",
         true},
        {"type first, account an integer", R"({"type":"QUOTE","accountId":-42,"body":[{"symbol":"A","bid":1}]})", true},
        {"account a string, blanks everywhere",
         " {\n \"type\" : \"QUOTE\" , \"accountId\" : \"a-1\" ,\t\"body\" : [ { \"symbol\" : \"A\" , \"ask\" : 2 } ] } \r\n",
         true},
        {"blanks before a type that comes last",
         R"({"body":[{"symbol":"A"}],"type" : "QUOTE"})", false},
        {"account missing, empty body, empty record", R"({"body":[{},{"symbol":"B"}],"type":"TRADE"})", true},
        {"nulls and a record without a symbol", quote(R"({"symbol":"A","bid":null,"date":null},{"bid":3})"), true},
        {"printable ASCII in the symbol", quote(R"({"symbol":" !#$%&'()*+,-./:;<=>?@[]^_`{|}~\u007f"})"), false},
        {"numbers the parser converts exactly",
         quote(R"({"symbol":"A","bid":0.1,"ask":-0.0,"markPrice":123456789012345.6,"date":-999999999999999999},)"
               R"({"symbol":"B","bid":1e22,"ask":9007199254740992e-22,"markPrice":0.000000000000000001,"date":0},)"
               R"({"symbol":"C","bid":2.5E+3,"ask":-17,"markPrice":-1.797693134862315})"),
         true},
        // Left to the tree reader (which gives the same events, other ones, or an error):
        {"escape in the symbol", quote(R"({"symbol":"A\"B"})"), false},
        {"non-ASCII symbol", quote(R"({"symbol":"Café"})"), false},
        {"integer of 19 digits", quote(R"({"symbol":"A","date":1234567890123456789})"), false},
        {"minus zero integer", quote(R"({"symbol":"A","bid":-0})"), false},
        {"mantissa over 2^53", quote(R"({"symbol":"A","bid":9007199254740993})"), true},
        {"mantissa over 2^53 with a fraction", quote(R"({"symbol":"A","bid":9007199254740993.0})"), false},
        {"twenty digits", quote(R"({"symbol":"A","bid":0.0000000000000000001})"), false},
        {"seventeen digits", quote(R"({"symbol":"A","bid":1.7976931348623157})"), false},
        {"power of ten beyond 22", quote(R"({"symbol":"A","bid":1e23})"), false},
        {"number out of range", quote(R"({"symbol":"A","bid":1e400})"), false},
        {"leading zero", quote(R"({"symbol":"A","bid":01})"), false},
        {"fraction without digits", quote(R"({"symbol":"A","bid":1.})"), false},
        {"float for an integer member", quote(R"({"symbol":"A","date":1.0})"), false},
        {"string for a number", quote(R"({"symbol":"A","bid":"1"})"), false},
        {"number for the symbol", quote(R"({"symbol":7})"), false},
        {"unknown member", quote(R"({"symbol":"A","venue":"X"})"), false},
        {"member given twice", quote(R"({"symbol":"A","bid":1,"bid":2})"), false},
        {"record as an array", quote(R"(["A",1,2,3,4])"), false},
        {"true for a number", quote(R"({"symbol":"A","bid":true})"), false},
        {"misspelt null", quote(R"({"symbol":"A","bid":nul})"), false},
        {"null running on into a number", quote(R"({"symbol":"A","ask":null593.42})"), false},
        {"account null running on into a number", R"({"accountId":null5,"body":[{"symbol":"A"}],"type":"QUOTE"})",
         false},
        {"comma after the last record", R"({"body":[{"symbol":"A"},],"type":"QUOTE"})", false},
        {"body not a list", R"({"body":{"symbol":"A"},"type":"QUOTE"})", false},
        {"body missing", R"({"accountId":null,"type":"QUOTE"})", false},
        {"body given twice", R"({"body":[],"body":[{"symbol":"A"}],"type":"QUOTE"})", false},
        {"type given twice", R"({"type":"TRADE","body":[{"symbol":"A"}],"type":"TRADE"})", false},
        {"type last but not at the end", R"({"body":[{"symbol":"A","bid":1}],"type":"QUOTE","x":1})", false},
        {"type other than the text ends with", R"({"body":[{"symbol":"A","bid":1}],"type":"TRADE","type":"QUOTE"})",
         false},
        {"type missing", R"({"body":[{"symbol":"A"}]})", false},
        {"account an object", R"({"accountId":{},"body":[{"symbol":"A"}],"type":"QUOTE"})", false},
        {"escape in the type", R"({"body":[{"symbol":"A"}],"type":"QU\u004fTE"})", false},
        {"other message type", R"({"type":"ORDERS","accountId":1,"body":[]})", false},
        {"text after the envelope", quote(R"({"symbol":"A"})") + " x", false},
        {"not closed", R"({"type":"QUOTE","body":[{"symbol":"A"}])", false},
        {"not JSON", "hello", false},
    };
}

TEST(PriceTextEvents, GivesTheTreeReadersEventsOrLeavesTheTextToIt) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        std::string text = c.text;
        text.reserve(text.size() + 64);
        const MessageEvents tree = message_tree_events(text, text.capacity() - text.size());
        std::vector<BrokerEvent> direct{event::Idle{}};  // events are appended after what is there
        const bool read = detail::append_price_text_events_always(text, direct);
        EXPECT_EQ(read, c.read_from_text);
        ASSERT_FALSE(direct.empty());
        EXPECT_TRUE(std::holds_alternative<event::Idle>(direct.front()));
        const std::vector<BrokerEvent> appended(direct.begin() + 1, direct.end());
        if (read) {
            EXPECT_TRUE(appended == tree.events);
        } else {
            EXPECT_TRUE(appended.empty()) << "nothing is left behind when the text is refused";
        }
        // Whatever path a text takes, the stream reader's events are the tree reader's.
        EXPECT_TRUE(message_events(text, text.capacity() - text.size()).events == tree.events);
    }
}

TEST(PriceTextEvents, OtherMessagesTakeNoMemory) {
    std::string records;
    for (int i = 0; i < 20000; ++i) records += fmt::format(R"({}{{"orderId":{},"status":"WORKING"}})", i ? "," : "", i);
    for (const std::string& text : {fmt::format(R"({{"accountId":1,"body":[{}],"type":"ORDERS"}})", records),
                                    fmt::format(R"({{"type":"POSITIONS","body":[{}]}})", records)}) {
        std::vector<BrokerEvent> events;
        EXPECT_FALSE(detail::append_price_text_events_always(text, events));
        EXPECT_EQ(events.capacity(), 0u);
    }
}

TEST(PriceTextEvents, NumbersComeOutAsTheParserMakesThem) {
    const std::string text = quote(R"({"symbol":"A","bid":-0.0,"ask":0.1,"markPrice":3.0e-5,"date":-7})");
    std::vector<BrokerEvent> events;
    ASSERT_TRUE(detail::append_price_text_events_always(text, events));
    ASSERT_EQ(events.size(), 1u);
    const Quote& q = std::get<event::PriceUpdate>(events[0]).quote;
    EXPECT_TRUE(q.bid && *q.bid == 0.0 && std::signbit(*q.bid));
    const MessageEvents tree = message_tree_events(text, 0);
    ASSERT_EQ(tree.events.size(), 1u);
    EXPECT_TRUE(std::signbit(*std::get<event::PriceUpdate>(tree.events[0]).quote.bid)) << "as the tree reader has it";
    EXPECT_EQ(q.ask, 0.1);
    EXPECT_EQ(q.last, 3.0e-5);
    EXPECT_EQ(q.time, -7);
    EXPECT_EQ(q.symbol, "A");
}

}  // namespace
}  // namespace quennet::dxtrade
