// The trading operations of the DXtrade connector against the local simulator, through the Broker
// interface: the exact requests they send (method, URL, headers in order, body), their results and
// the diagnostic lines they print. This executable runs with QUENNET_DEBUG set.
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "trading_fixture.hpp"

namespace quennet::dxtrade {
namespace {

using namespace test;
using Headers = std::vector<std::pair<std::string, std::string>>;

// The debug switch is read once per process; it is on for every test here.
const bool kDebugOn = [] { return ::setenv("QUENNET_DEBUG", "", 1) == 0; }();

const std::string kChUa = R"("Not(A:Brand";v="99", "Google Chrome";v="133", "Chromium";v="133")";
const std::string kUa =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/133.0.0.0 Safari/537.36";

// Host, User-Agent, the sixteen REST headers, then Content-Length when a body goes out.
Headers wire_headers(const Connected& c, std::optional<std::size_t> content_length) {
    const std::string base = c.base();
    const std::string cookie =
        std::dynamic_pointer_cast<DxTradeConnector>(c.connection->broker)->cookie_header();
    Headers h = {
        {"Host", base.substr(7)},
        {"User-Agent", kUa},
        {"Content-Type", "application/json; charset=UTF-8"},
        {"Accept", "*/*"},
        {"Accept-Language", "en-US,en;q=0.9"},
        {"Accept-Encoding", "gzip, deflate, br, zstd"},
        {"X-Requested-With", "XMLHttpRequest"},
        {"X-CSRF-Token", "csrf-77b1"},
        {"X-Atmosphere-tracking-id", c.tracking_id()},
        {"Sec-CH-UA", kChUa},
        {"Sec-CH-UA-Mobile", "?0"},
        {"Sec-CH-UA-Platform", "\"Linux\""},
        {"Sec-Fetch-Dest", "empty"},
        {"Sec-Fetch-Mode", "cors"},
        {"Sec-Fetch-Site", "same-origin"},
        {"Origin", base},
        {"Referer", base + "/"},
        {"Cookie", cookie},
    };
    if (content_length) h.emplace_back("Content-Length", std::to_string(*content_length));
    return h;
}

struct Expected {
    std::string method;
    std::string target;
    std::string body;  // a "{rid}" in it stands for the request id, checked separately
    bool has_content_length;
};

// Checks one received request; returns the request id found where the body says "{rid}".
std::string check_request(const Connected& c, const sim::SimRequest& got, const Expected& want) {
    SCOPED_TRACE(want.method + " " + want.target);
    EXPECT_EQ(got.method, want.method);
    EXPECT_EQ(got.target, want.target);
    EXPECT_EQ(got.headers, wire_headers(c, want.has_content_length ? std::optional(got.body.size()) : std::nullopt));
    std::string rid;
    const auto at = want.body.find("{rid}");
    if (at == std::string::npos) {
        EXPECT_EQ(got.body, want.body);
        return rid;
    }
    const std::string before = want.body.substr(0, at), after = want.body.substr(at + 5);
    EXPECT_TRUE(got.body.starts_with(before) && got.body.ends_with(after)) << got.body;
    if (got.body.size() >= before.size() + after.size())
        rid = got.body.substr(before.size(), got.body.size() - before.size() - after.size());
    return rid;
}

TEST(DxTradeTrading, EveryOperationSendsItsRequestsExactly) {
    Connected c;
    ASSERT_TRUE(c.ok());
    Broker& b = c.broker();
    const std::string base = c.base();
    const std::string track = c.tracking_id();

    ::testing::internal::CaptureStderr();
    auto placed = b.place_order("AAPL", "BUY", "LIMIT", 10, 189.25, "DAY", std::nullopt, "1");
    auto cancelled = b.cancel_order("1001", "501");
    auto closed = b.close_position("AAPL", "AAPL");
    auto found = b.search_symbols("AAP");
    auto info = b.get_instrument("AAPL");
    const std::vector<std::string> symbols = {"AAPL", "MSFT"};
    auto subscribed = b.subscribe_market_data(symbols);
    auto history = b.request_order_history(-5, 1765880000000);
    auto issued = b.short_locate_issue("TSLA", 100);
    auto accepted = b.short_locate_accept("880001");
    auto issued2 = b.short_locate_issue("TSLA", 50);
    auto declined = b.short_locate_decline("880002");
    const std::string err = ::testing::internal::GetCapturedStderr();

    auto reqs = c.sim->requests();
    ASSERT_EQ(reqs.size(), 13u);
    const std::string payload =
        R"({"accountId":"1001","directExchange":false,"legs":[{"instrumentId":1,"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}],"limitPrice":189.25,"orderSide":"BUY","orderType":"LIMIT","quantity":10,"requestId":"{rid}","route":"ROUTE-A","timeInForce":"DAY"})";
    const std::string rid = check_request(c, reqs[0], {"POST", "/api/prospectiveMetrics/orders/single", payload, true});
    EXPECT_TRUE(std::regex_match(rid, std::regex("gwt-uid-[1-9][0-9]{3}-" + track))) << rid;
    EXPECT_EQ(check_request(c, reqs[1], {"POST", "/api/orders/single", payload, true}), rid);
    check_request(c, reqs[2], {"DELETE", "/api/orders/cancel?accountId=1001&orderChainId=501", "", false});
    const std::string close_rid = check_request(
        c, reqs[3],
        {"POST", "/api/positions/close",
         R"({"positionKey":{"accountId":"1001","positionCode":"AAPL","symbol":"AAPL"},"requestId":"{rid}"})", true});
    EXPECT_TRUE(std::regex_match(close_rid, std::regex("gwt-uid-[1-9][0-9]{3}-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-"
                                                       "[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << close_rid;
    check_request(c, reqs[4], {"GET", "/api/suggest?text=AAP", "", false});
    check_request(c, reqs[5], {"GET", "/api/instruments/info?symbol=AAPL&timezoneOffset=-300&withExDividends=true", "", false});
    check_request(c, reqs[6], {"PUT", "/api/instruments/subscribeInstrumentSymbols", R"({"instruments":["AAPL","MSFT"]})", true});
    check_request(c, reqs[7], {"PUT", "/api/marketdata", R"({"symbolsToAdd":["AAPL","MSFT"],"symbolsToRemove":[]})", true});
    check_request(c, reqs[8], {"POST", "/api/orders/historyToOrders?from=-5&to=1765880000000", "", true});
    check_request(c, reqs[9], {"POST", "/api/shortlocate/issue?accountId=1001&symbol=TSLA&quantity=100", "", true});
    check_request(c, reqs[10], {"POST", "/api/shortlocate/accept?accountId=1001&shortLocateOrderId=880001", "", true});
    check_request(c, reqs[11], {"POST", "/api/shortlocate/issue?accountId=1001&symbol=TSLA&quantity=50", "", true});
    check_request(c, reqs[12], {"POST", "/api/shortlocate/decline?accountId=1001&locateId=880002", "", true});

    // Results: the answer texts, the search results and the instrument record.
    ASSERT_TRUE(placed.has_value()) << placed.error().display();
    EXPECT_EQ(*placed, R"({"orderChainId":700001,"orderId":700001,"requestId":")" + rid + R"(","status":"WORKING"})");
    ASSERT_TRUE(cancelled.has_value()) << cancelled.error().display();
    EXPECT_EQ(*cancelled, R"({"orderChainId":"501","status":"CANCELED"})");
    ASSERT_TRUE(closed.has_value()) << closed.error().display();
    EXPECT_EQ(*closed, R"({"orderId":700002,"requestId":")" + close_rid + R"("})");
    ASSERT_TRUE(found.has_value()) << found.error().display();
    EXPECT_EQ(*found, (std::vector<SymbolMatch>{{"1", "AAPL", "Apple Inc.", "STOCK"}}));
    ASSERT_TRUE(info.has_value()) << info.error().display();
    EXPECT_EQ(info->id, "1");
    EXPECT_EQ(info->symbol, "AAPL");
    EXPECT_EQ(info->description, "Apple Inc.");
    EXPECT_EQ(info->precision, 2);
    for (const Status* s : {&subscribed, &history, &issued, &accepted, &issued2, &declined})
        EXPECT_TRUE(s->has_value()) << s->error().display();

    // "[order]" lines always; the others because QUENNET_DEBUG is set. Cancel, close, search and
    // the instrument lookup print nothing.
    const std::string placed_payload = reqs[1].body;
    EXPECT_EQ(err,
              "[order] payload: " + placed_payload + "\n"
              "[order] POST " + base + "/api/prospectiveMetrics/orders/single (pre-check)\n"
              "[order] pre-check response: "
              R"({"accountId":"1001","metrics":{"commission":0.0,"initialMarginChange":946.25},"requestId":")" + rid + "\"}\n"
              "[order] POST " + base + "/api/orders/single (order)\n"
              "[instruments] PUT " + base + R"(/api/instruments/subscribeInstrumentSymbols body={"instruments":["AAPL","MSFT"]})" "\n"
              "[instruments] subscribe response: {}\n"
              "[quotes] PUT " + base + R"(/api/marketdata body={"symbolsToAdd":["AAPL","MSFT"],"symbolsToRemove":[]})" "\n"
              "[quotes] marketdata subscribe response: {}\n"
              "[orders] POST " + base + "/api/orders/historyToOrders?from=-5&to=1765880000000\n"
              "[orders] historyToOrders request accepted\n"
              "[sls] POST " + base + "/api/shortlocate/issue?accountId=1001&symbol=TSLA&quantity=100\n"
              R"([sls] issue response: {"orderId":880001,"state":"PRICE_INQUIRED"})" "\n"
              "[sls] POST " + base + "/api/shortlocate/accept?accountId=1001&shortLocateOrderId=880001 (accept)\n"
              "[sls] POST " + base + "/api/shortlocate/issue?accountId=1001&symbol=TSLA&quantity=50\n"
              R"([sls] issue response: {"orderId":880002,"state":"PRICE_INQUIRED"})" "\n"
              "[sls] POST " + base + "/api/shortlocate/decline?accountId=1001&locateId=880002 (decline)\n");
}

TEST(DxTradeTrading, QueryValuesArePercentEncoded) {
    Connected c;
    ASSERT_TRUE(c.ok());
    Broker& b = c.broker();
    const std::string odd = "A&B =\xc3\xa9";  // "A&B =é"
    auto found = b.search_symbols(odd);
    (void)b.get_instrument(odd);
    (void)b.cancel_order("10 01", "50/1?x=1");
    (void)b.short_locate_issue(odd, 7);
    (void)b.short_locate_accept("1+1");
    (void)b.short_locate_decline("#9");
    auto reqs = c.sim->requests();
    ASSERT_EQ(reqs.size(), 6u);
    const std::vector<std::string> targets = {
        "/api/suggest?text=A%26B%20%3D%C3%A9",
        "/api/instruments/info?symbol=A%26B%20%3D%C3%A9&timezoneOffset=-300&withExDividends=true",
        "/api/orders/cancel?accountId=10%2001&orderChainId=50%2F1%3Fx%3D1",
        "/api/shortlocate/issue?accountId=1001&symbol=A%26B%20%3D%C3%A9&quantity=7",
        "/api/shortlocate/accept?accountId=1001&shortLocateOrderId=1%2B1",
        "/api/shortlocate/decline?accountId=1001&locateId=%239",
    };
    for (std::size_t i = 0; i < targets.size(); ++i) EXPECT_EQ(reqs[i].target, targets[i]);
    // The platform reads back exactly the texts that were given.
    EXPECT_EQ(reqs[0].query_param("text"), odd);
    EXPECT_EQ(reqs[2].query_param("orderChainId"), "50/1?x=1");
    EXPECT_EQ(reqs[4].query_param("shortLocateOrderId"), "1+1");
    ASSERT_TRUE(found.has_value()) << found.error().display();
    EXPECT_EQ(*found, (std::vector<SymbolMatch>{{"FX-9", odd, "Odd symbol", "FX"}}));
}

TEST(DxTradeTrading, WithoutAnAccountTheIdsAreEmptyAndTheCloseKeyHasNone) {
    auto s = trading_scenario();
    s.current_account = "";
    Connected c(std::move(s), std::nullopt, /*allow_live=*/true);
    ASSERT_TRUE(c.ok());
    Broker& b = c.broker();
    auto issued = b.short_locate_issue("TSLA", -5);
    auto closed = b.close_position("AAPL", "AAPL");
    auto placed = b.place_order("AAPL", "SELL", "MARKET", 1, std::nullopt, "DAY", std::nullopt, std::nullopt);
    auto reqs = c.sim->requests();
    ASSERT_EQ(reqs.size(), 4u);
    EXPECT_EQ(reqs[0].target, "/api/shortlocate/issue?accountId=&symbol=TSLA&quantity=-5");
    EXPECT_TRUE(reqs[1].body.starts_with(R"({"positionKey":{"positionCode":"AAPL","symbol":"AAPL"},"requestId":"gwt-uid-)"))
        << reqs[1].body;
    // No default route either: the connect found no account to look one up for.
    EXPECT_TRUE(reqs[3].body.starts_with(R"({"accountId":"","directExchange":false,)")) << reqs[3].body;
    EXPECT_EQ(reqs[3].body.find("\"route\""), std::string::npos) << reqs[3].body;
    const std::string base = c.base();
    ASSERT_FALSE(issued.has_value());
    EXPECT_EQ(issued.error().display(), "HTTP error: Short locate issue failed: " + base +
                                            "/api/shortlocate/issue?accountId=&symbol=TSLA&quantity=-5: status code 400");
    ASSERT_FALSE(placed.has_value());
    EXPECT_EQ(placed.error().display(), "HTTP error: HTTP 400 from " + base +
                                            R"(/api/orders/single: {"errorCode":"ACCOUNT_NOT_FOUND","errorMessage":"Account  not found"})");
    ASSERT_FALSE(closed.has_value());
    // The platform takes the session's account when the key names none; this user has none.
    EXPECT_EQ(closed.error().display(), "HTTP error: HTTP 400 from " + base +
                                            R"(/api/positions/close: {"errorCode":"ACCOUNT_NOT_FOUND","errorMessage":"Account  not found"})");
}

}  // namespace
}  // namespace quennet::dxtrade
