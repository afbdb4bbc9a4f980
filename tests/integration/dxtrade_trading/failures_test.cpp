// How the DXtrade trading operations fail: HTTP statuses, an unreachable platform, answers of the
// wrong shape, a refused order side, and the pre-check that never stops an order.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "trading_fixture.hpp"

namespace quennet::dxtrade {
namespace {

using namespace test;

// The outcome of one operation as the caller sees it: empty on success, else the error's text.
using Op = std::function<std::string(Broker&)>;

template <class R>
std::string outcome(const R& r) {
    return r.has_value() ? std::string{} : r.error().display();
}

const std::vector<std::string> kSymbols = {"AAPL"};

struct OpCase {
    const char* name;
    Op op;
    std::string failing_path;  // the endpoint made to fail
    std::string url;           // the URL of the failing request, after the base
    bool short_locate;         // uses the short-locate failure text
};

std::vector<OpCase> op_cases() {
    return {
        {"place_order",
         [](Broker& b) { return outcome(b.place_order("AAPL", "BUY", "MARKET", 1, std::nullopt, "DAY", std::nullopt, std::nullopt)); },
         "/api/orders/single", "/api/orders/single", false},
        {"cancel_order", [](Broker& b) { return outcome(b.cancel_order("1001", "501")); }, "/api/orders/cancel",
         "/api/orders/cancel?accountId=1001&orderChainId=501", false},
        {"close_position", [](Broker& b) { return outcome(b.close_position("AAPL", "AAPL")); }, "/api/positions/close",
         "/api/positions/close", false},
        {"search_symbols", [](Broker& b) { return outcome(b.search_symbols("AA")); }, "/api/suggest",
         "/api/suggest?text=AA", false},
        {"get_instrument", [](Broker& b) { return outcome(b.get_instrument("AAPL")); }, "/api/instruments/info",
         "/api/instruments/info?symbol=AAPL&timezoneOffset=-300&withExDividends=true", false},
        {"subscribe_market_data", [](Broker& b) { return outcome(b.subscribe_market_data(kSymbols)); },
         "/api/instruments/subscribeInstrumentSymbols", "/api/instruments/subscribeInstrumentSymbols", false},
        {"request_order_history", [](Broker& b) { return outcome(b.request_order_history(1, 2)); },
         "/api/orders/historyToOrders", "/api/orders/historyToOrders?from=1&to=2", false},
        {"short_locate_issue", [](Broker& b) { return outcome(b.short_locate_issue("TSLA", 10)); },
         "/api/shortlocate/issue", "/api/shortlocate/issue?accountId=1001&symbol=TSLA&quantity=10", true},
        {"short_locate_accept", [](Broker& b) { return outcome(b.short_locate_accept("77")); },
         "/api/shortlocate/accept", "/api/shortlocate/accept?accountId=1001&shortLocateOrderId=77", true},
        {"short_locate_decline", [](Broker& b) { return outcome(b.short_locate_decline("77")); },
         "/api/shortlocate/decline", "/api/shortlocate/decline?accountId=1001&locateId=77", true},
    };
}

std::string short_locate_word(const std::string& name) { return name.substr(std::string("short_locate_").size()); }

TEST(DxTradeTradingFailures, StatusFailureTextsOfEveryOperation) {
    Connected c;
    ASSERT_TRUE(c.ok());
    const std::string base = c.base();
    for (const auto& k : op_cases()) {
        SCOPED_TRACE(k.name);
        c.sim->fail_endpoint(k.failing_path, 503, "down for maintenance", 1);
        const std::string url = base + k.url;
        const std::string expected =
            k.short_locate ? "HTTP error: Short locate " + short_locate_word(k.name) + " failed: " + url + ": status code 503"
                           : "HTTP error: HTTP 503 from " + url + ": down for maintenance";
        EXPECT_EQ(k.op(c.broker()), expected);
    }
}

TEST(DxTradeTradingFailures, AnUnreachablePlatformGivesTheClientsDescription) {
    Connected c;
    ASSERT_TRUE(c.ok());
    const std::string base = c.base();
    c.sim.reset();  // nothing listens on the port any more
    for (const auto& k : op_cases()) {
        SCOPED_TRACE(k.name);
        const std::string description = base + k.url + ": Couldn't connect to server: Connection refused";
        const std::string expected = k.short_locate ? "HTTP error: Short locate " + short_locate_word(k.name) +
                                                          " failed: " + description
                                                    : "HTTP error: " + description;
        EXPECT_EQ(k.op(c.broker()), expected);
    }
}

TEST(DxTradeTradingFailures, APreCheckFailureIsPrintedAndTheOrderStillPosted) {
    Connected c;
    ASSERT_TRUE(c.ok());
    const std::string base = c.base();
    c.sim->fail_endpoint("/api/prospectiveMetrics/orders/single", 500, "metrics unavailable", 1);
    ::testing::internal::CaptureStderr();
    auto placed = c.broker().place_order("MSFT", "SELL", "MARKET", 2, std::nullopt, "DAY", std::nullopt, std::nullopt);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(placed.has_value()) << placed.error().display();
    EXPECT_TRUE(placed->starts_with(R"({"orderChainId":700001,"orderId":700001,)")) << *placed;
    auto reqs = c.sim->requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].path, "/api/prospectiveMetrics/orders/single");
    EXPECT_EQ(reqs[1].path, "/api/orders/single");
    EXPECT_EQ(reqs[0].body, reqs[1].body);
    EXPECT_EQ(err, "[order] payload: " + reqs[1].body + "\n"
                   "[order] POST " + base + "/api/prospectiveMetrics/orders/single (pre-check)\n"
                   "[order] pre-check failed (continuing): " + base +
                   "/api/prospectiveMetrics/orders/single: status code 500\n"
                   "[order] POST " + base + "/api/orders/single (order)\n");
}

TEST(DxTradeTradingFailures, AnOrderSideOtherThanBuyOrSellSendsNothing) {
    Connected c;
    ASSERT_TRUE(c.ok());
    for (const char* side : {"sell", "Buy", "SHORT", ""}) {
        SCOPED_TRACE(side);
        ::testing::internal::CaptureStderr();
        auto placed = c.broker().place_order("AAPL", side, "MARKET", 1, std::nullopt, "DAY", std::nullopt, std::nullopt);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        ASSERT_FALSE(placed.has_value());
        EXPECT_EQ(placed.error().kind(), ErrorKind::Config);
        EXPECT_EQ(placed.error().display(), std::string("config error: Invalid order side: ") + side);
    }
    EXPECT_TRUE(c.sim->requests().empty());
}

TEST(DxTradeTradingFailures, BothSubscriptionsGoOutAndTheFirstFailureIsReturned) {
    Connected c;
    ASSERT_TRUE(c.ok());
    const std::string base = c.base();
    struct Case {
        const char* failing;
        std::string error;  // empty: success
        std::string debug_failure;
    };
    const Case cases[] = {
        {"/api/instruments/subscribeInstrumentSymbols",
         "HTTP error: HTTP 500 from " + base + "/api/instruments/subscribeInstrumentSymbols: no",
         "[instruments] subscribe failed: " + base + "/api/instruments/subscribeInstrumentSymbols: status code 500"},
        {"/api/marketdata", "HTTP error: HTTP 500 from " + base + "/api/marketdata: no",
         "[quotes] marketdata subscribe failed: " + base + "/api/marketdata: status code 500"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.failing);
        c.sim->clear_records();
        c.sim->fail_endpoint(k.failing, 500, "no", 1);
        ::testing::internal::CaptureStderr();
        auto s = c.broker().subscribe_market_data({});
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_FALSE(s.has_value());
        EXPECT_EQ(s.error().display(), k.error);
        EXPECT_NE(err.find(k.debug_failure + "\n"), std::string::npos) << err;
        auto reqs = c.sim->requests();
        ASSERT_EQ(reqs.size(), 2u);  // an empty list still sends both, with empty arrays
        EXPECT_EQ(reqs[0].body, R"({"instruments":[]})");
        EXPECT_EQ(reqs[1].body, R"({"symbolsToAdd":[],"symbolsToRemove":[]})");
    }
    // Both failing: the instrument subscription's failure is the one returned.
    c.sim->fail_endpoint("/api/instruments/subscribeInstrumentSymbols", 502, "first", 1);
    c.sim->fail_endpoint("/api/marketdata", 503, "second", 1);
    auto both = c.broker().subscribe_market_data(kSymbols);
    ASSERT_FALSE(both.has_value());
    EXPECT_EQ(both.error().display(), "HTTP error: HTTP 502 from " + base + "/api/instruments/subscribeInstrumentSymbols: first");
}

TEST(DxTradeTradingFailures, AFailedHistoryRequestIsReportedAndPrinted) {
    Connected c;
    ASSERT_TRUE(c.ok());
    const std::string base = c.base();
    c.sim->fail_endpoint("/api/orders/historyToOrders", 500, "history offline", 1);
    ::testing::internal::CaptureStderr();
    auto r = c.broker().request_order_history(1765843200000, 1765880000000);
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string url = base + "/api/orders/historyToOrders?from=1765843200000&to=1765880000000";
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "HTTP error: HTTP 500 from " + url + ": history offline");
    EXPECT_EQ(err, "[orders] POST " + url + "\n[orders] historyToOrders failed: " + url + ": status code 500\n");
}

TEST(DxTradeTradingFailures, SearchAnswerForms) {
    Connected c;
    ASSERT_TRUE(c.ok());
    const std::vector<SymbolMatch> apple = {{"1", "AAPL", "Apple Inc.", "STOCK"}};
    // The platform's own form is the object with `suggests`; a bare array reads the same.
    auto wrapped = c.broker().search_symbols("apple");
    ASSERT_TRUE(wrapped.has_value()) << wrapped.error().display();
    EXPECT_EQ(*wrapped, apple);
    c.sim->fail_endpoint("/api/suggest", 200, R"([{"id":1,"name":"AAPL","description":"Apple Inc.","type":"STOCK"}])", 1);
    auto bare = c.broker().search_symbols("apple");
    ASSERT_TRUE(bare.has_value()) << bare.error().display();
    EXPECT_EQ(*bare, apple);
    c.sim->fail_endpoint("/api/suggest", 200, R"({"total":0})", 1);
    auto none = c.broker().search_symbols("apple");
    ASSERT_TRUE(none.has_value()) << none.error().display();
    EXPECT_TRUE(none->empty());

    c.sim->fail_endpoint("/api/suggest", 200, "<html>maintenance</html>", 1);
    auto html = c.broker().search_symbols("apple");
    ASSERT_FALSE(html.has_value());
    EXPECT_EQ(html.error().kind(), ErrorKind::Io);
    EXPECT_TRUE(html.error().display().starts_with("IO error: Failed to read JSON: ")) << html.error().display();

    c.sim->fail_endpoint("/api/instruments/info", 200, R"({"symbol":"AAPL","precision":"two"})", 1);
    auto info = c.broker().get_instrument("AAPL");
    ASSERT_FALSE(info.has_value());
    EXPECT_EQ(info.error().display(),
              R"(IO error: Failed to read JSON: invalid type: string "two", expected a 32-bit integer at precision)");

    auto unknown = c.broker().get_instrument("ZZZZ");
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().display(),
              "HTTP error: HTTP 404 from " + c.base() +
                  "/api/instruments/info?symbol=ZZZZ&timezoneOffset=-300&withExDividends=true: "
                  R"({"errorCode":"INSTRUMENT_NOT_FOUND","errorMessage":"Unknown symbol ZZZZ"})");
}

}  // namespace
}  // namespace quennet::dxtrade
