// Large list messages are read without a tree of the whole text where they can be; the events
// must be exactly those of the tree reader, and anything unusual must be left to it.
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "dxtrade/ws/dispatch.hpp"
#include "dxtrade/ws/on_demand.hpp"

namespace quennet::dxtrade {
namespace {

// A text with room after it, as the stream reader hands texts over.
struct Padded {
    std::string text;
    explicit Padded(std::string t) : text(std::move(t)) { text.reserve(text.size() + 64); }
    std::size_t room() const { return text.capacity() - text.size(); }
};

const std::string kOrder1 =
    R"({"orderId":771,"orderCode":"OTR-771","clientOrderId":"c-1","type":"LIMIT","quantity":-5,)"
    R"("limitPrice":29.1,"timeInForce":"GTD","createdTime":1765892336288,"modifiedTime":1765892357059,)"
    R"("finalStatus":false,"legs":[{"instrument":"MK","price":29.1,"quantity":5,"averagePrice":null}],)"
    R"("instruments":{"ZZ":1,"MK":2},"unknown":{"deep":[1,[2,[3,{"x":null}]]]},"status":"WORKING"})";
const std::string kOrder2 =
    R"({"orderId":"A-9","account":"own","instrument":"Caf\u00e9 \"Q\"","side":"BUY","tif":"DAY",)"
    R"("quantity":18446744073709551615,"filledQuantity":-0,"averagePrice":1e2,"lastFillTime":0,"version":3})";
const std::string kPosition =
    R"({"uid":"P-1","accountId":"4718203","positionKey":{"instrumentId":30001,"positionCode":"ALZ"},)"
    R"("quantity":431,"cost":367884.36,"takeProfit":{"price":900.5,"on":true},"stopLoss":null,"symbol":"ALZ"})";
const std::string kInstrument =
    R"({"id":30001,"symbol":"ALZ","description":"Granite | Holdings € 🚀","currencyPrecision":2,"open":true,)"
    R"("additionalFields":{"exchange":"ARCX","lots":[1,10]},"pipsSize":0.01})";

std::string nested(int levels) {
    return fmt::format("{}1{}", std::string(levels, '['), std::string(levels, ']'));
}

// Orders whose texts put a backslash (escaping a quote, or escaped itself) at every offset of a
// 64-byte block, with brackets in the same strings.
std::string escapes_everywhere() {
    std::string body;
    for (int pad = 0; pad < 70; ++pad) {
        body += fmt::format(R"({}{{"status":"{}\"}}","clientOrderId":"{}\\","orderCode":"]{}\\\"["}})",
                            pad ? "," : "", std::string(pad, 'a'), std::string(pad % 7, 'b'), std::string(pad % 5, 'c'));
    }
    return fmt::format(R"({{"type":"ORDERS","accountId":1,"body":[{}]}})", body);
}

struct Case {
    const char* name;
    std::string text;
    bool read_on_demand;  // false: left to the tree reader
};

std::vector<Case> cases() {
    const std::string orders = fmt::format("[{},{}]", kOrder1, kOrder2);
    return {
        {"orders, type first", fmt::format(R"({{"type":"ORDERS","accountId":4718203,"body":{}}})", orders), true},
        {"orders, type last, account as text",
         fmt::format(R"({{"body":{},"accountId":"acc-1","type":"ORDERS"}})", orders), true},
        {"orders, account missing", fmt::format(R"({{"type":"ORDERS","body":{}}})", orders), true},
        {"orders, account a float", fmt::format(R"({{"type":"ORDERS","accountId":1.5,"body":{}}})", orders), true},
        {"orders, account an object",
         fmt::format(R"({{"type":"ORDERS","accountId":{{"b":[true,null],"a":-7}},"body":{}}})", orders), true},
        {"orders, account a big number",
         fmt::format(R"({{"type":"ORDERS","accountId":18446744073709551615,"body":{}}})", orders), true},
        {"orders, empty list", R"({"type":"ORDERS","accountId":1,"body":[]})", true},
        {"positions, account null, blanks",
         fmt::format(" {{ \"type\" : \"POSITIONS\" , \"accountId\" : null ,\n \"body\" : [ {} ] }} \n", kPosition),
         true},
        {"instruments, unknown envelope members",
         fmt::format(R"({{"seq":[1,{{"a":"b"}}],"type":"INSTRUMENTS","accountId":null,"body":[{}],"z":false}})",
                     kInstrument),
         true},
        {"escape in the type", fmt::format(R"({{"type":"ORD\u0045RS","body":{}}})", orders), true},
        {"escape in the account", fmt::format(R"({{"type":"ORDERS","accountId":"a\/b","body":{}}})", orders), true},
        {"brackets, quotes and backslashes inside strings",
         fmt::format(R"({{"x":"]\"}}[","type":"ORDERS","y":["\\",{{"z":"\\\"]"}}],"body":[{},{}]}})",
                     R"({"status":"a]}\"{[","clientOrderId":"\\","orderCode":"\\\"]"})", kOrder1),
         true},
        {"escapes at every place of a 64-byte block", escapes_everywhere(), true},
        {"record nested as deep as the whole text may be",
         fmt::format(R"({{"type":"ORDERS","body":[{{"instruments":{}}}]}})", nested(124)), true},
        // Left to the tree reader (which gives no events or its own):
        {"record nested one level too deep",
         fmt::format(R"({{"type":"ORDERS","body":[{{"instruments":{}}}]}})", nested(125)), false},
        {"invalid JSON in an unknown member", fmt::format(R"({{"type":"ORDERS","x":[1,,2],"body":{}}})", orders),
         false},
        {"invalid literal in an unknown member", fmt::format(R"({{"type":"ORDERS","x":nul,"body":{}}})", orders),
         false},
        {"number out of range in an unknown member",
         fmt::format(R"({{"type":"ORDERS","x":1e400,"body":{}}})", orders), false},
        {"text after the envelope", fmt::format(R"({{"type":"ORDERS","body":{}}} x)", orders), false},
        {"second closing brace", fmt::format(R"({{"type":"ORDERS","body":{}}}}})", orders), false},
        {"body given twice", fmt::format(R"({{"type":"ORDERS","body":[],"body":{}}})", orders), false},
        {"type given twice", fmt::format(R"({{"type":"ORDERS","type":"ORDERS","body":{}}})", orders), false},
        {"record member of the wrong type", R"({"type":"ORDERS","body":[{"quantity":"five"}]})", false},
        {"record member given twice", R"({"type":"ORDERS","body":[{"status":"A","status":"B"}]})", false},
        {"record that is not an object", R"({"type":"ORDERS","body":[1]})", false},
        {"invalid JSON inside a record", R"({"type":"ORDERS","body":[{"status":"A",}]})", false},
        {"body given twice, once with an escaped name",
         fmt::format(R"({{"type":"ORDERS","b\u006fdy":[],"body":{}}})", orders), false},
        {"list item not an object", fmt::format(R"({{"type":"ORDERS","body":[{},1]}})", kOrder2), false},
        {"list item a list", fmt::format(R"({{"type":"ORDERS","body":[{},[{}]]}})", kOrder2, kOrder2), false},
        {"records without a comma", fmt::format(R"({{"type":"ORDERS","body":[{} {}]}})", kOrder2, kOrder2), false},
        {"comma after the last record", fmt::format(R"({{"type":"ORDERS","body":[{},]}})", kOrder2), false},
        {"list not closed", fmt::format(R"({{"type":"ORDERS","body":[{})", kOrder2), false},
        {"brackets that do not match", R"({"type":"ORDERS","body":[{"legs":[}]]})", false},
        {"body not a list", R"({"type":"ORDERS","body":{"orderId":1}})", false},
        {"body missing", R"({"type":"ORDERS","accountId":1})", false},
        {"envelope as an array", fmt::format(R"(["ORDERS",1,{}])", orders), false},
        {"other message type", R"({"type":"QUOTE","body":[{"symbol":"A","bid":1}]})", false},
        {"not JSON", "hello", false},
        {"broken before any type", R"({"a":1,"body"2,"type":"ORDERS"})", false},
        {"broken member name", R"({"a":1,"b,"type":"ORDERS","body":[]})", false},
    };
}

TEST(OnDemandEvents, GivesTheTreeReadersEventsOrLeavesTheTextToIt) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const Padded p(c.text);
        const MessageEvents tree = message_tree_events(p.text, p.room());
        const std::optional<MessageEvents> fast = detail::on_demand_events_any_size(p.text, p.room());
        EXPECT_EQ(fast.has_value(), c.read_on_demand);
        if (fast) {
            ASSERT_EQ(tree.events.size(), 1u) << "the tree reader read this text";
            EXPECT_TRUE(fast->events == tree.events);
            EXPECT_FALSE(fast->accounts);
        }
        // Whatever path a text takes, the stream reader's events are the tree reader's.
        EXPECT_TRUE(message_events(p.text, p.room()).events == tree.events);
    }
}

TEST(OnDemandEvents, KeepsWhatTheTreeReaderMakesOfNumbersAndTexts) {
    const Padded p(fmt::format(R"({{"type":"ORDERS","accountId":4718203,"body":[{},{}]}})", kOrder1, kOrder2));
    const auto fast = detail::on_demand_events_any_size(p.text, p.room());
    ASSERT_TRUE(fast);
    const auto& orders = std::get<event::Orders>(fast->events.at(0));
    EXPECT_EQ(orders.account_id, "4718203");
    ASSERT_EQ(orders.orders.size(), 2u);
    const Order& first = orders.orders[0];
    EXPECT_EQ(first.order_id, "771");
    EXPECT_EQ(first.account, "4718203");
    EXPECT_EQ(first.side, "SELL");
    EXPECT_EQ(first.instrument, "MK");  // the first of `instruments` in byte order
    EXPECT_EQ(first.tif, "GTD");
    EXPECT_EQ(first.issue_time, "2025-12-16T13:38:56Z");
    const Order& second = orders.orders[1];
    EXPECT_EQ(second.instrument, "Café \"Q\"");
    EXPECT_EQ(second.account, "own");
    ASSERT_TRUE(second.quantity && second.filled_quantity && second.average_price);
    EXPECT_EQ(*second.quantity, 18446744073709551615.0);
    EXPECT_EQ(*second.filled_quantity, 0.0);
    EXPECT_EQ(std::signbit(*second.filled_quantity),
              std::signbit(*std::get<event::Orders>(message_tree_events(p.text, p.room()).events.at(0))
                                .orders[1]
                                .filled_quantity));
    EXPECT_EQ(*second.average_price, 100.0);
}

TEST(OnDemandEvents, TakesLargeTextsWithRoomAfterThem) {
    std::string body;
    for (int i = 0; body.size() < kOnDemandMinSize; ++i) {
        body += fmt::format(R"({}{{"orderId":{},"status":"WORKING","quantity":{}}})", i ? "," : "", i, i + 1);
    }
    const Padded large(fmt::format(R"({{"type":"ORDERS","accountId":7,"body":[{}]}})", body));
    EXPECT_TRUE(on_demand_events(large.text, large.room()));
    EXPECT_FALSE(on_demand_events(large.text, 0)) << "no room after the text";

    const Padded small(R"({"type":"ORDERS","accountId":7,"body":[{"orderId":1}]})");
    EXPECT_FALSE(on_demand_events(small.text, small.room())) << "the tree reader is quicker for small texts";
    EXPECT_TRUE(detail::on_demand_events_any_size(small.text, small.room()));
}

}  // namespace
}  // namespace quennet::dxtrade
