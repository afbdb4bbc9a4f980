#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>


#include <array>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "dxtrade/ws/dispatch.hpp"
#include "dxtrade/ws/envelope.hpp"
#include "dxtrade/ws/bodies.hpp"
#include "dxtrade/ws/conversion.hpp"
#include "dxtrade/ws/locate_status.hpp"
#include "dxtrade/ws/stream_time.hpp"
#include "support/child_test.hpp"

namespace quennet::dxtrade {
namespace {

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(QUENNET_FIXTURES_DIR) + "/dxtrade/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

StreamMessage message_of(const std::string& text) {
    auto m = read_stream_message(text);
    EXPECT_TRUE(m) << text;
    return m ? std::move(*m) : StreamMessage{message::Unhandled{}};
}

template <class M>
M as(const std::string& text) {
    StreamMessage m = message_of(text);
    EXPECT_TRUE(std::holds_alternative<M>(m)) << "variant " << m.index() << " for " << text;
    return std::holds_alternative<M>(m) ? std::get<M>(std::move(m)) : M{};
}

// --- envelope ---------------------------------------------------------------------------------

TEST(Envelope, ReadsObjectsAndArrays) {
    struct Case {
        const char* text;
        const char* type;
        const char* account;  // text form
        const char* body;     // compact text
    };
    const Case cases[] = {
        {R"({"type":"ORDERS","accountId":12345,"body":[]})", "ORDERS", "12345", "[]"},
        {R"({"type":"ORDERS","accountId":"12345","body":[]})", "ORDERS", "12345", "[]"},
        {R"({"body":{"b":1,"a":2},"type":"X"})", "X", "", R"({"a":2,"b":1})"},
        {R"({"type":"X","accountId":null,"body":null,"other":[1,2]})", "X", "", "null"},
        {R"({"type":"X","accountId":1.5})", "X", "1.5", "null"},
        {R"({"type":"X","accountId":{"k":true}})", "X", R"({"k":true})", "null"},
        {R"(["ORDERS", 42, [1]])", "ORDERS", "42", "[1]"},
        {R"(["PING"])", "PING", "", "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto e = parse_envelope(c.text);
        ASSERT_TRUE(e) << e.error().text();
        EXPECT_EQ(e->type, c.type);
        EXPECT_EQ(text_form(e->account_id), c.account);
        EXPECT_EQ(compact_json_text(e->body), c.body);
    }
}

TEST(Envelope, Failures) {
    struct Case {
        std::string text;
        const char* error;  // nullptr: only that it fails
    };
    const Case cases[] = {
        {R"({"accountId":1,"body":[]})", "missing field `type`"},
        {R"({"type":null})", "invalid type: null, expected a string at type"},
        {R"({"type":7})", "invalid type: integer 7, expected a string at type"},
        {R"({"type":"A","type":"B"})", "duplicate field `type`"},
        {R"([])", "invalid length 0, expected struct WsEnvelope with 3 elements"},
        {R"(["A", 1, 2, 3])", "invalid length 4, expected fewer elements in array"},
        {R"("ORDERS")", R"(invalid type: string "ORDERS", expected struct WsEnvelope with 3 elements)"},
        {R"({"type":"X")", nullptr},
        {"8f3a1c2e-0000-4000-8000-000000000000", nullptr},
        {R"({"type":"X","body":)" + std::string(128, '[') + std::string(128, ']') + "}", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        auto e = parse_envelope(c.text);
        ASSERT_FALSE(e);
        if (c.error) {
            EXPECT_EQ(e.error().text(), c.error);
        }
    }
    // 128 levels in all are accepted.
    EXPECT_TRUE(parse_envelope(R"({"type":"X","body":)" + std::string(127, '[') + std::string(127, ']') + "}"));
}

// --- dispatch per type --------------------------------------------------------------------------

TEST(Dispatch, OutcomePerMessage) {
    struct Case {
        std::string text;
        std::size_t variant;  // StreamMessage index
        std::size_t events;
    };
    constexpr std::size_t kAccounts = 0, kSwitched = 1, kMetrics = 2, kOrders = 3, kPositions = 4,
                          kInstruments = 5, kQuotes = 6, kTrades = 7, kSummaries = 8, kDestinations = 9,
                          kUpdate = 10, kLocateOrders = 11, kRoutes = 12, kSettings = 13, kUnhandled = 14;
    const Case cases[] = {
        {fixture("accounts.json"), kAccounts, 1},
        {R"({"type":"ACCOUNTS","body":{}})", kAccounts, 1},
        {R"({"type":"ACCOUNTS","body":{"availableAccounts":null}})", kUnhandled, 0},
        {R"({"type":"ACCOUNTS","body":{"availableAccounts":[{"accountCode":"x"}]}})", kUnhandled, 0},
        {R"({"type":"ACCOUNT_SWITCHED","body":{"accountId":"B"}})", kSwitched, 1},
        {R"({"type":"ACCOUNT_SWITCHED"})", kSwitched, 1},
        {R"({"type":"ACCOUNT_METRICS","accountId":"A","body":{"allMetrics":{"equity":5}}})", kMetrics, 1},
        {R"({"type":"ACCOUNT_METRICS","body":{}})", kUnhandled, 0},
        {R"({"type":"ACCOUNT_METRICS","body":{"allMetrics":{"equity":"5"}}})", kUnhandled, 0},
        {fixture("orders.json"), kOrders, 1},
        {R"({"type":"ORDERS","body":[]})", kOrders, 1},
        {R"({"type":"ORDERS","body":{"orderId":1}})", kUnhandled, 0},
        {R"({"type":"ORDERS"})", kUnhandled, 0},
        {R"({"type":"ORDERS","body":[{"version":3.5}]})", kUnhandled, 0},
        {fixture("positions.json"), kPositions, 1},
        {R"({"type":"POSITIONS","body":[{"quantity":"1"}]})", kUnhandled, 0},
        {fixture("instruments.json"), kInstruments, 1},
        {R"({"type":"INSTRUMENTS","body":[{"precision":2.0}]})", kUnhandled, 0},
        {fixture("quote.json"), kQuotes, 2},
        {R"({"type":"QUOTE","body":[{"symbol":"A","date":1.5}]})", kUnhandled, 0},
        {R"({"type":"QUOTE","body":{"symbol":"A"}})", kUnhandled, 0},
        {fixture("trade.json"), kTrades, 1},
        {R"({"type":"TRADE","body":[{"symbol":"A","volume":1.5}]})", kUnhandled, 0},
        {fixture("summary.json"), kSummaries, 0},
        {R"({"type":"SUMMARY","body":[{"symbol":"A","dayHigh":"x"}]})", kUnhandled, 0},
        {R"({"type":"SHORT_LOCATE_DESTINATIONS","body":{"destinationCodes":["L1","L2"]}})", kDestinations, 1},
        {R"({"type":"SHORT_LOCATE_DESTINATIONS","body":{}})", kDestinations, 1},
        {R"({"type":"SHORT_LOCATE_DESTINATIONS","body":{"destinationCodes":null}})", kUnhandled, 0},
        {fixture("short_locate_order.json"), kLocateOrders, 2},
        {R"({"type":"SHORT_LOCATE_ORDER","body":[{"symbol":"X"}]})", kUnhandled, 0},
        {R"({"type":"SHORT_LOCATE_ORDER","body":[{"orderId":1,"symbol":null}]})", kUnhandled, 0},
        // Positional records: an optional member must be given (null), defaults may be left off.
        {R"({"type":"SHORT_LOCATE_ORDER","body":[[5]]})", kUnhandled, 0},
        {R"({"type":"SHORT_LOCATE_ORDER","body":[[5,"","",0,"","X",0,0,0,0,0,0,"",0,null]]})", kLocateOrders, 1},
        {R"({"type":"QUOTE","body":[["A",1]]})", kUnhandled, 0},
        {R"({"type":"SHORT_LOCATE_UPDATE","body":{"id":"r1"}})", kUpdate, 1},
        {R"({"type":"SHORT_LOCATE_QUOTE","body":{"requestId":"r1"}})", kUpdate, 1},
        {R"({"type":"SHORT_LOCATE_STATUS","body":{"status":"FILLED"}})", kUnhandled, 0},
        {R"({"type":"SHORT_LOCATE_REQUEST","body":{"id":5}})", kUnhandled, 0},
        {R"({"type":"short_locate_update","body":{"id":"r1"}})", kUnhandled, 0},
        {fixture("default_routes.json"), kRoutes, 1},
        {R"({"type":"ZAZO_DEFAULT_BROKERAGE_ROUTING","body":{}})", kUnhandled, 0},
        {R"({"type":"ZAZO_DEFAULT_BROKERAGE_ROUTING","body":{"defaultRoutes":{"A":{"STOCK":1}}}})", kUnhandled, 0},
        {fixture("user_settings.json"), kSettings, 1},
        {R"({"type":"USER_SETTINGS","body":{"settings":{"a":"1","b":2}}})", kUnhandled, 0},
        {R"({"type":"HEARTBEAT","body":{"x":1}})", kUnhandled, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 120));
        StreamMessage m = message_of(c.text);
        EXPECT_EQ(m.index(), c.variant);
        EXPECT_EQ(to_events(std::move(m)).size(), c.events);
    }
}

TEST(Dispatch, UnhandledKeepsTypeAndBody) {
    auto m = as<message::Unhandled>(R"({"type":"ORDERS","body":{"z":[1,{"b":null,"a":2.5}],"a":"x"}})");
    EXPECT_EQ(m.type, "ORDERS");
    EXPECT_EQ(m.body.dump(), R"({"a":"x","z":[1,{"a":2.5,"b":null}]})");
    auto missing = as<message::Unhandled>(R"({"type":"NEW_KIND"})");
    EXPECT_EQ(missing.type, "NEW_KIND");
    EXPECT_TRUE(missing.body.is_null());
}

TEST(Dispatch, AccountsConvert) {
    auto m = as<message::Accounts>(fixture("accounts.json"));
    ASSERT_TRUE(m.current);
    EXPECT_EQ(*m.current, (Account{"1001", "DEMO-1", "MARGIN", std::vector<std::string>{"STOCK", "OPTION"}, "USD", true}));
    ASSERT_EQ(m.available.size(), 3u);
    EXPECT_EQ(m.available[1], (Account{"LIVE-7", "LIVE-7", std::nullopt, std::nullopt, std::nullopt, false}));
    EXPECT_EQ(m.available[2], (Account{"X-3", "X|3", std::nullopt, std::nullopt, "EUR", std::nullopt}));
    auto empty = as<message::Accounts>(R"({"type":"ACCOUNTS","body":{"currentAccount":null}})");
    EXPECT_FALSE(empty.current);
    EXPECT_TRUE(empty.available.empty());
}

TEST(Dispatch, AccountSwitchedTakesOnlyAStringId) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"type":"ACCOUNT_SWITCHED","accountId":"ENV","body":{"accountId":"B-2"}})", "B-2"},
        {R"({"type":"ACCOUNT_SWITCHED","accountId":"ENV","body":{"accountId":123}})", ""},
        {R"({"type":"ACCOUNT_SWITCHED","body":["B-2"]})", ""},
        {R"({"type":"ACCOUNT_SWITCHED","body":null})", ""},
    };
    for (const auto& [text, id] : cases) EXPECT_EQ(as<message::AccountSwitched>(text).account_id, id) << text;
}

TEST(Dispatch, MetricsCarryTheEnvelopeAccount) {
    auto m = as<message::AccountMetrics>(
        R"({"type":"ACCOUNT_METRICS","accountId":77,"body":{"allMetrics":{"equity":5,"openPl":-1.5,"x":"y"}}})");
    EXPECT_EQ(m.account_id, "77");
    EXPECT_EQ(m.metrics.equity, 5.0);
    EXPECT_EQ(m.metrics.open_pl, -1.5);
    EXPECT_EQ(m.metrics.available_funds, std::nullopt);
}

TEST(Dispatch, OrdersAreNormalized) {
    auto m = as<message::Orders>(fixture("orders.json"));
    EXPECT_EQ(m.account_id, "42");
    ASSERT_EQ(m.orders.size(), 3u);
    const Order& first = m.orders[0];
    EXPECT_EQ(first.account, "42");
    EXPECT_EQ(first.instrument, "AAA");  // smallest member name of `instruments`
    EXPECT_EQ(first.side, "SELL");
    EXPECT_EQ(first.tif, "GTC");
    EXPECT_EQ(first.issue_time, "1970-01-01T00:00:00Z");
    EXPECT_EQ(first.transaction_time, "2025-03-14T13:30:00Z");
    EXPECT_EQ(first.order_id, "555");
    EXPECT_EQ(first.order_chain_id, "777");
    const Order& given = m.orders[1];  // members already present stay
    EXPECT_EQ(given.account, "OWN");
    EXPECT_EQ(given.instrument, "MSFT");
    EXPECT_EQ(given.side, "BUY");
    EXPECT_EQ(given.tif, "DAY");
    EXPECT_EQ(given.issue_time, "given");
    EXPECT_EQ(given.transaction_time, "given");
    const Order& third = m.orders[2];
    EXPECT_EQ(third.transaction_time, "1970-01-03T00:00:00Z");  // last fill before modification
    EXPECT_EQ(third.side, std::nullopt);
    EXPECT_EQ(third.tif, std::nullopt);
    EXPECT_EQ(third.issue_time, std::nullopt);
    EXPECT_EQ(third.instrument, std::nullopt);
}

TEST(Dispatch, OrderNormalizationRules) {
    struct Case {
        const char* envelope_account;  // JSON text or nullptr
        const char* order;
        std::optional<std::string> account, instrument, side, tif, transaction_time;
    };
    const Case cases[] = {
        {"42", "{}", "42", {}, {}, {}, {}},
        {nullptr, "{}", {}, {}, {}, {}, {}},
        {R"("")", "{}", {}, {}, {}, {}, {}},
        {nullptr, R"({"quantity":0})", {}, {}, "BUY", {}, {}},
        {nullptr, R"({"quantity":-0.5})", {}, {}, "SELL", {}, {}},
        {nullptr, R"({"instruments":{"b":1,"B":2,"a":3}})", {}, "B", {}, {}, {}},
        {nullptr, R"({"instruments":{}})", {}, {}, {}, {}, {}},
        {nullptr, R"({"instruments":["X"]})", {}, {}, {}, {}, {}},
        {nullptr, R"({"timeInForce":"IOC"})", {}, {}, {}, "IOC", {}},
        {nullptr, R"({"modifiedTime":1000})", {}, {}, {}, {}, "1970-01-01T00:00:01Z"},
        {nullptr, R"({"modifiedTime":9223372036854775807})", {}, {}, {}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        std::string text = R"({"type":"ORDERS",)";
        if (c.envelope_account) text += std::string(R"("accountId":)") + c.envelope_account + ",";
        text += std::string(R"("body":[)") + c.order + "]}";
        auto m = as<message::Orders>(text);
        ASSERT_EQ(m.orders.size(), 1u);
        const Order& o = m.orders[0];
        EXPECT_EQ(o.account, c.account);
        EXPECT_EQ(o.instrument, c.instrument);
        EXPECT_EQ(o.side, c.side);
        EXPECT_EQ(o.tif, c.tif);
        EXPECT_EQ(o.transaction_time, c.transaction_time);
    }
}

TEST(Dispatch, PositionsAndInstrumentsUnchanged) {
    auto p = as<message::Positions>(fixture("positions.json"));
    EXPECT_EQ(p.account_id, "1001");
    ASSERT_EQ(p.positions.size(), 2u);
    EXPECT_EQ(p.positions[0].position_key->instrument_id, "2001");
    EXPECT_EQ(p.positions[0].symbol, std::nullopt);
    EXPECT_EQ(p.positions[0].take_profit, nlohmann::json::parse(R"({"price":200})"));
    EXPECT_EQ(p.positions[1].symbol, "MSFT");
    auto i = as<message::Instruments>(fixture("instruments.json"));
    ASSERT_EQ(i.instruments.size(), 2u);
    EXPECT_EQ(i.instruments[0].id, "2001");
    EXPECT_EQ(i.instruments[0].description, "Apple | Inc.");
    EXPECT_EQ(i.instruments[1].symbol, "MSFT");
}

TEST(Dispatch, QuotesAndTradesBecomePriceUpdates) {
    auto events = to_events(message_of(fixture("quote.json")));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(std::get<event::PriceUpdate>(events[0]).quote,
              (Quote{101.0, 101.25, 101.1, 1741959000123, "AAPL"}));
    EXPECT_EQ(std::get<event::PriceUpdate>(events[1]).quote,
              (Quote{std::nullopt, 400.5, std::nullopt, 1741959000000, "MSFT"}));
    auto trades = to_events(message_of(fixture("trade.json")));
    ASSERT_EQ(trades.size(), 1u);
    EXPECT_EQ(std::get<event::PriceUpdate>(trades[0]).quote,
              (Quote{std::nullopt, std::nullopt, 101.05, 1741959000456, "AAPL"}));
}

TEST(Dispatch, RoutesSettingsAndDestinations) {
    auto r = as<message::DefaultRoutes>(fixture("default_routes.json"));
    EXPECT_EQ(r.routes.at("1001").at("STOCK"), "SMART");
    EXPECT_EQ(r.routes.at("1001").size(), 2u);
    EXPECT_TRUE(r.routes.at("LIVE-7").empty());
    auto s = as<message::UserSettings>(fixture("user_settings.json"));
    EXPECT_EQ(s.settings.size(), 3u);
    EXPECT_EQ(s.settings.at("DEFAULT_ORDER_ROUTE_1001 STOCK"), "SMART");
    EXPECT_EQ(s.settings.at("layout"), R"({"a":1})");
    auto d = as<message::ShortLocateDestinations>(
        R"({"type":"SHORT_LOCATE_DESTINATIONS","body":{"destinationCodes":["L1","L2"],"other":1}})");
    EXPECT_EQ(d.destinations, (std::vector<std::string>{"L1", "L2"}));
}

// --- short locates ------------------------------------------------------------------------------

TEST(ShortLocate, OrderRecordsConvert) {
    auto m = as<message::ShortLocateOrders>(fixture("short_locate_order.json"));
    ASSERT_EQ(m.requests.size(), 2u);
    EXPECT_EQ(m.requests[0], (ShortLocateRequest{"-17", "GME", "LOCATOR-A", "2025-03-14T13:30:00Z",
                                                 "2025-03-14T13:35:00Z", 400, 0.05, 20.0, 500,
                                                 ShortLocateStatus::Quoted}));
    const ShortLocateRequest& pending = m.requests[1];
    EXPECT_EQ(pending.id, "18");
    EXPECT_EQ(pending.status, ShortLocateStatus::Pending);
    EXPECT_EQ(pending.expires_at, std::nullopt);  // nothing offered
    EXPECT_EQ(pending.created_at.size(), 20u);    // the current time
    EXPECT_EQ(pending.destination, "");
}

TEST(ShortLocate, OrderStatesAndExpiry) {
    const std::pair<const char*, ShortLocateStatus> states[] = {
        {"PRICE_INQUIRED", ShortLocateStatus::Pending},       {"LOCATE_OFFER_RECEIVED", ShortLocateStatus::Quoted},
        {"LOCATE_OFFER_ACCEPTED", ShortLocateStatus::Accepted}, {"LOCATE_FILLED", ShortLocateStatus::Accepted},
        {"REJECTED", ShortLocateStatus::Failed},              {"EXPIRED", ShortLocateStatus::Expired},
        {"", ShortLocateStatus::Pending},                      {"expired", ShortLocateStatus::Pending},
    };
    for (const auto& [state, status] : states) EXPECT_EQ(status_from_order_state(state), status) << state;

    ShortLocateOrderWire w;
    w.order_id = 1;
    w.offer_quantity = 100;
    w.expires_in = 0;
    EXPECT_EQ(to_request(w).expires_at, "");
    w.offer_quantity = 0;
    w.expires_in = 1741959300000;
    EXPECT_EQ(to_request(w).expires_at, std::nullopt);
    w.created_time = 1;
    EXPECT_EQ(to_request(w).created_at, "1970-01-01T00:00:00Z");
}

TEST(ShortLocate, UpdateBodiesConvert) {
    struct Case {
        const char* body;
        ShortLocateRequest expected;  // created_at "" means: the current time
    };
    const Case cases[] = {
        {R"({"id":"a","requestId":"b","quantity":500,"rate":0.02,"createdTime":0})",
         {"a", "", "", "1970-01-01T00:00:00Z", "", 500, 0.02, 10.0, 500, ShortLocateStatus::Pending}},
        {R"({"requestId":"b","symbol":"GME","destination":"D1","requestedQuantity":300,"quantity":1,
             "availableQuantity":200,"ratePerShare":0.1,"rate":9,"totalCost":15,"expiresAt":"soon",
             "expirationTime":0,"status":"QUOTED","createdTime":1741959000000})",
         {"b", "GME", "D1", "2025-03-14T13:30:00Z", "soon", 200, 0.1, 15.0, 300, ShortLocateStatus::Quoted}},
        {R"({"id":"c","availableQuantity":10,"expirationTime":1741959300000,"createdTime":0,"status":"TIMEOUT"})",
         {"c", "", "", "1970-01-01T00:00:00Z", "2025-03-14T13:35:00Z", 10, 0.0, 0.0, 0, ShortLocateStatus::Expired}},
        {R"({"id":"d","requestedQuantity":50,"totalCost":7,"createdTime":0,"status":"timeout"})",
         {"d", "", "", "1970-01-01T00:00:00Z", std::nullopt, 0, 0.0, 7.0, 50, ShortLocateStatus::Pending}},
        {R"({"id":"e","status":"FILLED"})",
         {"e", "", "", "", std::nullopt, 0, 0.0, 0.0, 0, ShortLocateStatus::Accepted}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        auto m = as<message::ShortLocateUpdate>(std::string(R"({"type":"SHORT_LOCATE_UPDATE","body":)") + c.body + "}");
        ShortLocateRequest expected = c.expected;
        if (expected.created_at.empty()) {
            EXPECT_EQ(m.request.created_at.size(), 20u);
            expected.created_at = m.request.created_at;
        }
        EXPECT_EQ(m.request, expected);
    }
}

TEST(ShortLocate, UpdateStatuses) {
    const std::pair<std::optional<std::string>, ShortLocateStatus> cases[] = {
        {std::nullopt, ShortLocateStatus::Pending},          {"PENDING", ShortLocateStatus::Pending},
        {"SUBMITTED", ShortLocateStatus::Pending},           {"PROCESSING", ShortLocateStatus::Pending},
        {"QUOTED", ShortLocateStatus::Quoted},               {"OFFER", ShortLocateStatus::Quoted},
        {"AVAILABLE", ShortLocateStatus::Quoted},            {"ACCEPTED", ShortLocateStatus::Accepted},
        {"FILLED", ShortLocateStatus::Accepted},             {"CONFIRMED", ShortLocateStatus::Accepted},
        {"DECLINED", ShortLocateStatus::Declined},           {"REJECTED_BY_USER", ShortLocateStatus::Declined},
        {"EXPIRED", ShortLocateStatus::Expired},             {"TIMEOUT", ShortLocateStatus::Expired},
        {"FAILED", ShortLocateStatus::Failed},               {"REJECTED", ShortLocateStatus::Failed},
        {"ERROR", ShortLocateStatus::Failed},                {"Quoted", ShortLocateStatus::Pending},
    };
    for (const auto& [text, status] : cases) EXPECT_EQ(status_from_update(text), status) << text.value_or("-");
}

// --- time text -----------------------------------------------------------------------------------

TEST(StreamTime, UtcText) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {999, "1970-01-01T00:00:00Z"},
        {1741959000123, "2025-03-14T13:30:00Z"},
        {951782400000, "2000-02-29T00:00:00Z"},
        {-1500, "1969-12-31T23:59:59Z"},
        {-62135596800000, "0001-01-01T00:00:00Z"},
        {-62167219200000, "0000-01-01T00:00:00Z"},
        {-62198755200000, "-0001-01-01T00:00:00Z"},
        {253402300800000, "+10000-01-01T00:00:00Z"},
        {std::numeric_limits<std::int64_t>::max(), ""},
        {std::numeric_limits<std::int64_t>::min(), ""},
    };
    for (const auto& [millis, text] : cases) EXPECT_EQ(format_stream_time(millis), text) << millis;
}

// --- entry points --------------------------------------------------------------------------------

TEST(MessageEvents, ReportsAccountsAndFeedsTheStore) {
    MessageEvents accounts = message_events(fixture("accounts.json"));
    EXPECT_TRUE(accounts.accounts);
    ASSERT_EQ(accounts.events.size(), 1u);
    MessageEvents failed = message_events(R"({"type":"ACCOUNTS","body":[1]})");
    EXPECT_FALSE(failed.accounts);
    EXPECT_TRUE(failed.events.empty());
    EXPECT_TRUE(message_events("not json").events.empty());
    EXPECT_TRUE(message_events("").events.empty());

    AccountState state;
    for (const char* name : {"positions.json", "instruments.json", "accounts.json", "orders.json", "quote.json",
                             "short_locate_order.json", "default_routes.json", "user_settings.json"}) {
        apply_stream_message(state, message_of(fixture(name)));
    }
    ASSERT_TRUE(state.current_account);
    EXPECT_EQ(state.current_account->id, "1001");
    EXPECT_EQ(state.positions.size(), 2u);  // buffered for 1001, applied with ACCOUNTS
    EXPECT_EQ(state.positions[0].symbol, "AAPL");
    EXPECT_TRUE(state.orders.empty());  // ORDERS for account 42 is not the current account's
    EXPECT_EQ(state.quotes.size(), 2u);
    EXPECT_EQ(state.short_locate_requests.size(), 2u);
    EXPECT_EQ(state.default_routes.at("1001").at("STOCK"), "SMART");
    EXPECT_EQ(state.user_settings.size(), 3u);
}

// The quotes a list of events carries, in order (every event must be a price update).
std::vector<Quote> quotes_of(const std::vector<BrokerEvent>& events) {
    std::vector<Quote> out;
    for (const BrokerEvent& e : events) out.push_back(std::get<event::PriceUpdate>(e).quote);
    return out;
}

TEST(MessageEvents, PriceMessagesGiveTheEventsOfTheirTypedMessages) {
    struct Case {
        const char* text;
        std::size_t quotes;
    };
    const Case cases[] = {
        {R"({"type":"QUOTE","body":[{"symbol":"A","bid":1.5,"ask":2,"markPrice":1.75,"date":5},{"bid":1},{"symbol":"B"}]})", 2},
        {R"({"type":"QUOTE","body":[["C",1.25,null,3,4],["D",1]]})", 0},
        {R"({"type":"QUOTE","body":[["C",1.25,null,3,4]]})", 1},
        {R"({"type":"QUOTE","body":[{"symbol":"A","bid":1},{"symbol":"B","bid":"x"}]})", 0},
        {R"({"type":"QUOTE","body":[{"symbol":"A","date":1.5}]})", 0},
        {R"({"type":"QUOTE","body":{"symbol":"A"}})", 0},
        {R"({"type":"QUOTE","body":[]})", 0},
        {R"({"type":"QUOTE"})", 0},
        {R"({"type":"TRADE","body":[{"symbol":"T","last":9.5,"time":7,"volume":3},{"last":1}]})", 1},
        {R"({"type":"TRADE","body":[{"symbol":"T","last":9.5},{"symbol":"U","time":"now"}]})", 0},
        {R"(["TRADE",null,[{"symbol":"V","last":1}]])", 1},
    };
    for (const Case& c : cases) {
        MessageEvents got = message_events(c.text);
        std::optional<StreamMessage> typed = read_stream_message(c.text);
        ASSERT_TRUE(typed) << c.text;
        EXPECT_FALSE(got.accounts);
        EXPECT_EQ(quotes_of(got.events), quotes_of(to_events(std::move(*typed)))) << c.text;
        EXPECT_EQ(got.events.size(), c.quotes) << c.text;
    }
    // A quote's members land where they belong.
    const std::vector<Quote> first = quotes_of(message_events(cases[0].text).events);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0], (Quote{1.5, 2.0, 1.75, 5, "A"}));
    EXPECT_EQ(quotes_of(message_events(cases[8].text).events)[0], (Quote{std::nullopt, std::nullopt, 9.5, 7, "T"}));
}

// --- debug lines ---------------------------------------------------------------------------------

// The debug switch is read once per process: a child process with QUENNET_DEBUG set runs the
// messages below and the parent compares its standard error.
const std::string kLongText = R"({"accountId":")" + std::string(310, 'x') + R"("})";
const std::string kLongBody = R"({"type":"UNKNOWN","body":[")" + std::string(197, 'a') + "\u00e9\u00e9" + R"("]})";

TEST(DispatchDebug, ChildReadsMessages) {
    if (!std::getenv("QUENNET_DISPATCH_DEBUG_CHILD")) GTEST_SKIP() << "runs only as the child of DebugLines";
    const std::string texts[] = {
        "3f2504e0-4f89-41d3-9a0c-0305e82c3301",
        "caf\xc3\xa9",
        R"({"accountId":1})",
        kLongText,
        R"({"type":"ORDERS","accountId":42,"body":{"b":1,"a":[true]}})",
        R"({"type":"ACCOUNT_SWITCHED","accountId":"x","body":{"accountId":"B"}})",
        R"({"type":"SHORT_LOCATE_STATUS","body":{}})",
        R"({"type":"ZAZO_DEFAULT_BROKERAGE_ROUTING","body":{"defaultRoutes":{"A":{"STOCK":"R"}}}})",
        R"({"type":"ZAZO_DEFAULT_BROKERAGE_ROUTING","body":{}})",
        R"({"type":"USER_SETTINGS","body":{"settings":{"k":"v"}}})",
        kLongBody,
    };
    for (const std::string& text : texts) (void)message_events(text);
}

TEST(DispatchDebug, DebugLines) {
    if (std::getenv("QUENNET_DISPATCH_DEBUG_CHILD")) GTEST_SKIP();
    const auto child = testing::run_child_case("DispatchDebug.ChildReadsMessages", {{"QUENNET_DEBUG", "1"}, {"QUENNET_DISPATCH_DEBUG_CHILD", "1"}});
    ASSERT_EQ(child.status, 0) << child.err;
    const std::string& err = child.err;
    const std::string expected =
        "[ws] Non-JSON frame part (36 chars): 3f2504e0-4f89-41d3-9a0c-0305e82c3301\n"
        "[ws] Non-JSON frame part (4 chars): caf\xc3\xa9\n"
        "[ws] Failed to parse envelope: missing field `type` | raw: {\"accountId\":1}\n"
        "[ws] Failed to parse envelope: missing field `type` | raw: " + kLongText.substr(0, 300) + "\n"
        "[ws] Got message type=ORDERS accountId=42\n"
        "[ws] ORDERS raw body: {\"a\":[true],\"b\":1}\n"
        "[ws] Failed to parse ORDERS body: invalid type: map, expected a sequence\n"
        "[ws] Unhandled message type=ORDERS body={\"a\":[true],\"b\":1}\n"
        "[ws] Got message type=ACCOUNT_SWITCHED accountId=\"x\"\n"
        "[ws] ACCOUNT_SWITCHED to B\n"
        "[ws] Got message type=SHORT_LOCATE_STATUS accountId=null\n"
        "[ws] SHORT_LOCATE_STATUS raw body: {}\n"
        "[ws] Failed to convert SHORT_LOCATE_STATUS body to ShortLocateRequest\n"
        "[ws] Unhandled message type=SHORT_LOCATE_STATUS body={}\n"
        "[ws] Got message type=ZAZO_DEFAULT_BROKERAGE_ROUTING accountId=null\n"
        "[ws] DEFAULT_ROUTES: {\"A\": {\"STOCK\": \"R\"}}\n"
        "[ws] Got message type=ZAZO_DEFAULT_BROKERAGE_ROUTING accountId=null\n"
        "[ws] Failed to parse ZAZO_DEFAULT_BROKERAGE_ROUTING: missing field `defaultRoutes`\n"
        "[ws] Unhandled message type=ZAZO_DEFAULT_BROKERAGE_ROUTING body={}\n"
        "[ws] Got message type=USER_SETTINGS accountId=null\n"
        "[ws] USER_SETTINGS: 1 keys\n"
        "[ws] Got message type=UNKNOWN accountId=null\n"
        // 200 characters: '[', '"', 197 times 'a' and one of the two accented letters.
        "[ws] Unhandled message type=UNKNOWN body=[\"" + std::string(197, 'a') + "\xc3\xa9\n";
    EXPECT_EQ(err, expected);
}

}  // namespace
}  // namespace quennet::dxtrade
