// Order entry without a connection: the single-order payload, the close-position body, the side
// check and the request ids.
#include <cmath>
#include <limits>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "dxtrade/mod/orders.hpp"

namespace quennet::dxtrade {
namespace {

constexpr const char* kRequestId = "gwt-uid-4321-trk-9";

struct PayloadCase {
    const char* name;
    OrderTicket ticket;
    const char* account;
    std::optional<std::string> route;
    const char* expected;
};

TEST(OrderPayload, ExactTextForEachCase) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const PayloadCase cases[] = {
        {"sell 100 goes out negative, no route, no price",
         {"AAPL", "SELL", "MARKET", 100, std::nullopt, "DAY", std::nullopt, std::nullopt}, "1001", std::nullopt,
         R"({"accountId":"1001","directExchange":false,"legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}],"orderSide":"SELL","orderType":"MARKET","quantity":-100,"requestId":"gwt-uid-4321-trk-9","timeInForce":"DAY"})"},
        {"sell -100 stays negative",
         {"AAPL", "SELL", "MARKET", -100, std::nullopt, "DAY", std::nullopt, std::nullopt}, "1001", std::nullopt,
         R"({"accountId":"1001","directExchange":false,"legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}],"orderSide":"SELL","orderType":"MARKET","quantity":-100,"requestId":"gwt-uid-4321-trk-9","timeInForce":"DAY"})"},
        {"buy -100 goes out positive, with the default route",
         {"AAPL", "BUY", "MARKET", -100, std::nullopt, "GTC", std::nullopt, std::nullopt}, "1001", "ROUTE-A",
         R"({"accountId":"1001","directExchange":false,"legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}],"orderSide":"BUY","orderType":"MARKET","quantity":100,"requestId":"gwt-uid-4321-trk-9","route":"ROUTE-A","timeInForce":"GTC"})"},
        {"2.5 stays a fraction; LIMIT with a price sends it",
         {"MSFT", "BUY", "LIMIT", 2.5, 310.25, "DAY", std::nullopt, std::nullopt}, "1001", std::nullopt,
         R"({"accountId":"1001","directExchange":false,"legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"MSFT"}],"limitPrice":310.25,"orderSide":"BUY","orderType":"LIMIT","quantity":2.5,"requestId":"gwt-uid-4321-trk-9","timeInForce":"DAY"})"},
        {"3 is an integer; a whole price is still floating point (STOP_LIMIT)",
         {"MSFT", "SELL", "STOP_LIMIT", 3, 300, "DAY", std::nullopt, std::nullopt}, "1001", std::nullopt,
         R"({"accountId":"1001","directExchange":false,"legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"MSFT"}],"limitPrice":300.0,"orderSide":"SELL","orderType":"STOP_LIMIT","quantity":-3,"requestId":"gwt-uid-4321-trk-9","timeInForce":"DAY"})"},
        {"0 is floating point; LIMIT without a price sends none",
         {"MSFT", "BUY", "LIMIT", 0, std::nullopt, "DAY", std::nullopt, std::nullopt}, "1001", std::nullopt,
         R"({"accountId":"1001","directExchange":false,"legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"MSFT"}],"orderSide":"BUY","orderType":"LIMIT","quantity":0.0,"requestId":"gwt-uid-4321-trk-9","timeInForce":"DAY"})"},
        {"STOP never sends the price it was given",
         {"TSLA", "BUY", "STOP", 1, 250.5, "DAY", std::nullopt, std::nullopt}, "1001", std::nullopt,
         R"({"accountId":"1001","directExchange":false,"legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"TSLA"}],"orderSide":"BUY","orderType":"STOP","quantity":1,"requestId":"gwt-uid-4321-trk-9","timeInForce":"DAY"})"},
        {"MARKET never sends the price it was given; no account gives an empty id",
         {"TSLA", "BUY", "MARKET", 1, 250.5, "IOC", std::nullopt, std::nullopt}, "", std::nullopt,
         R"({"accountId":"","directExchange":false,"legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"TSLA"}],"orderSide":"BUY","orderType":"MARKET","quantity":1,"requestId":"gwt-uid-4321-trk-9","timeInForce":"IOC"})"},
        {"a decimal instrument id and a position effect go into the leg",
         {"AAPL", "SELL", "MARKET", 5, std::nullopt, "DAY", "CLOSING", "1234"}, "1001", std::nullopt,
         R"({"accountId":"1001","directExchange":false,"legs":[{"instrumentId":1234,"positionEffect":"CLOSING","ratioQuantity":1,"symbol":"AAPL"}],"orderSide":"SELL","orderType":"MARKET","quantity":-5,"requestId":"gwt-uid-4321-trk-9","timeInForce":"DAY"})"},
        {"non-finite quantity and price are written as null",
         {"AAPL", "BUY", "LIMIT", nan, nan, "DAY", std::nullopt, std::nullopt}, "1001", std::nullopt,
         R"({"accountId":"1001","directExchange":false,"legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}],"limitPrice":null,"orderSide":"BUY","orderType":"LIMIT","quantity":null,"requestId":"gwt-uid-4321-trk-9","timeInForce":"DAY"})"},
        {"a whole quantity beyond 64 bits is clamped",
         {"AAPL", "SELL", "MARKET", 1e20, std::nullopt, "DAY", std::nullopt, std::nullopt}, "1001", std::nullopt,
         R"({"accountId":"1001","directExchange":false,"legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}],"orderSide":"SELL","orderType":"MARKET","quantity":-9223372036854775808,"requestId":"gwt-uid-4321-trk-9","timeInForce":"DAY"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(order_payload(c.ticket, c.account, c.route, kRequestId), c.expected);
    }
}

TEST(OrderPayload, InstrumentIdTexts) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> id;
    };
    const Case cases[] = {
        {"1234", 1234},   {"+42", 42},   {"-7", -7},    {"0", 0},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"AAPL", std::nullopt},          {"1.5", std::nullopt},   {"", std::nullopt},
        {" 12", std::nullopt},           {"12 ", std::nullopt},   {"+", std::nullopt},
        {"+-5", std::nullopt},           {"0x1F", std::nullopt},  {"9223372036854775808", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_instrument_id(c.text), c.id);
        // Without a readable id the leg simply has no instrumentId.
        const OrderTicket t{"AAPL", "BUY", "MARKET", 1, std::nullopt, "DAY", std::nullopt, c.text};
        const std::string payload = order_payload(t, "1", std::nullopt, "r");
        EXPECT_EQ(payload.find("\"instrumentId\":") != std::string::npos, c.id.has_value()) << payload;
    }
}

TEST(OrderPayload, TextThatIsNotUtf8IsReplacedByTheSerializeError) {
    const OrderTicket t{"AA\xffPL", "BUY", "MARKET", 1, std::nullopt, "DAY", std::nullopt, std::nullopt};
    const std::string payload = order_payload(t, "1001", std::nullopt, kRequestId);
    EXPECT_TRUE(payload.starts_with("<serialize error: ")) << payload;
    EXPECT_TRUE(payload.ends_with(">")) << payload;
}

TEST(OrderSide, OnlyExactBuyAndSell) {
    EXPECT_TRUE(check_order_side("BUY").has_value());
    EXPECT_TRUE(check_order_side("SELL").has_value());
    for (const char* side : {"sell", "Buy", "", "SELL ", "SHORT"}) {
        SCOPED_TRACE(side);
        auto checked = check_order_side(side);
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error().kind(), ErrorKind::Config);
        EXPECT_EQ(checked.error().display(), std::string("config error: Invalid order side: ") + side);
    }
}

TEST(ClosePositionBody, FieldOrderAndTheOptionalAccount) {
    EXPECT_EQ(close_position_body(std::string("1001"), "AAPL-1", "AAPL", "gwt-uid-1000-u"),
              R"({"positionKey":{"accountId":"1001","positionCode":"AAPL-1","symbol":"AAPL"},"requestId":"gwt-uid-1000-u"})");
    EXPECT_EQ(close_position_body(std::nullopt, "AAPL-1", "AAPL", "gwt-uid-1000-u"),
              R"({"positionKey":{"positionCode":"AAPL-1","symbol":"AAPL"},"requestId":"gwt-uid-1000-u"})");
}

TEST(RequestId, NumberFromTheUuidBytes) {
    std::array<std::uint8_t, 16> zero{};
    EXPECT_EQ(request_number(zero), 1000);
    std::array<std::uint8_t, 16> ones{};
    ones.fill(0xFF);
    EXPECT_EQ(request_number(ones), 8455);  // (2^128 - 1) mod 9000 + 1000
    const std::array<std::uint8_t, 16> mixed{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                             0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    EXPECT_EQ(request_number(mixed), 5215);
}

TEST(RequestId, FormAndRange) {
    const std::regex form(R"(gwt-uid-(\d{4})-trk-1)");
    const std::regex uuid(R"([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string id = request_id("trk-1");
        std::smatch m;
        ASSERT_TRUE(std::regex_match(id, m, form)) << id;
        const int n = std::stoi(m[1]);
        EXPECT_GE(n, 1000);
        EXPECT_LE(n, 9999);
        const std::string u = random_uuid_text();
        EXPECT_TRUE(std::regex_match(u, uuid)) << u;
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace quennet::dxtrade
