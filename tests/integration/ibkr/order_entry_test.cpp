// Order placement and cancellation, contract search and instrument details against the
// simulated gateway, with every failure text.

#include <gtest/gtest.h>

#include "ibkr_fixture.hpp"

namespace quennet::ibkr::testing {
namespace {

struct Connected {
    explicit Connected(sim::TwsScenario scenario, IbkrOptions options = quick_options()) : gw(std::move(scenario)) {
        auto c = connect(gw.config(), options);
        EXPECT_TRUE(c.has_value()) << (c ? "" : c.error().display());
        if (c) connection.emplace(std::move(*c));
    }
    Broker& broker() { return *connection->broker; }

    Gateway gw;
    std::optional<Connection> connection;
};

Result<std::string> place(Broker& b, std::string_view symbol, std::string_view side, std::string_view type,
                          double qty, std::optional<double> limit, std::string_view tif) {
    return b.place_order(symbol, side, type, qty, limit, tif, std::nullopt, std::nullopt);
}

std::string text_of(const Result<std::string>& r) { return r ? *r : r.error().display(); }

TEST(IbkrOrderEntry, PlacesStockOrders) {
    Connected c(demo_scenario());
    ASSERT_TRUE(c.connection);
    struct Case {
        std::string side, type;
        std::optional<double> limit;
        std::string tif;
        // placeOrder fields: action, quantity, order type, limit price, time in force
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {"BUY", "MARKET", std::nullopt, "DAY", {"BUY", "10", "MKT", "", "DAY"}},
        {"SELL", "LIMIT", 12.5, "GTC", {"SELL", "10", "LMT", "12.5", "GTC"}},
        {"BUY", "LIMIT", 1.25, "IOC", {"BUY", "10", "LMT", "1.25", "IOC"}},
        {"BUY", "MARKET", std::nullopt, "GTD", {"BUY", "10", "MKT", "", "DAY"}},
        {"SELL", "MARKET", std::nullopt, "FOK", {"SELL", "10", "MKT", "", "DAY"}},
        {"BUY", "MARKET", 99.0, "gtc", {"BUY", "10", "MKT", "", "DAY"}},  // a market order ignores the price
    };
    int expected_id = 1000;
    for (const auto& k : cases) {
        EXPECT_EQ(text_of(place(c.broker(), "AAPL", k.side, k.type, 10, k.limit, k.tif)),
                  fmt::format("Order {} submitted", expected_id));
        ++expected_id;
    }
    ASSERT_TRUE(c.gw.gateway.wait_for_requests(3, std::size(cases), 2000ms));
    auto sent = c.gw.requests_with_id(3);
    ASSERT_EQ(sent.size(), std::size(cases));
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const auto& f = sent[i].fields;
        EXPECT_EQ(f[1], std::to_string(1000 + i));
        EXPECT_EQ((std::vector<std::string>{f[3], f[4], f[9], f[11]}),
                  (std::vector<std::string>{"AAPL", "STK", "SMART", "USD"}));
        EXPECT_EQ(f[23], "DU111111");
        EXPECT_EQ((std::vector<std::string>{f[16], f[17], f[18], f[19], f[21]}), cases[i].sent) << i;
        EXPECT_EQ(sent[i].problem, "");
    }
}

TEST(IbkrOrderEntry, RefusedBeforeAnOrderIdIsTaken) {
    Connected c(demo_scenario());
    ASSERT_TRUE(c.connection);
    struct Case {
        std::string side, type;
        std::optional<double> limit;
        std::string error;
    };
    const Case cases[] = {
        {"BUY", "LIMIT", std::nullopt, "config error: Limit price required for LIMIT orders"},
        {"BUY", "market", std::nullopt, "config error: Unsupported order type: market"},
        {"BUY", "STOP", 5.0, "config error: Unsupported order type: STOP"},
        {"BUY", "STOP_LIMIT", 5.0, "config error: Unsupported order type: STOP_LIMIT"},
        {"buy", "MARKET", std::nullopt, "config error: Invalid order side: buy"},
        {"sell", "LIMIT", 5.0, "config error: Invalid order side: sell"},
        {"", "MARKET", std::nullopt, "config error: Invalid order side: "},
        // The type is checked first.
        {"buy", "market", std::nullopt, "config error: Unsupported order type: market"},
    };
    for (const auto& k : cases) {
        auto r = place(c.broker(), "AAPL", k.side, k.type, 1, k.limit, "DAY");
        ASSERT_FALSE(r.has_value()) << k.side << " " << k.type;
        EXPECT_EQ(r.error().kind(), ErrorKind::Config);
        EXPECT_EQ(r.error().display(), k.error);
    }
    EXPECT_EQ(text_of(place(c.broker(), "AAPL", "BUY", "MARKET", 1, std::nullopt, "DAY")), "Order 1000 submitted");
}

TEST(IbkrOrderEntry, LibraryRefusalUsesUpTheOrderId) {
    Connected c(demo_scenario());
    ASSERT_TRUE(c.connection);
    auto refused = place(c.broker(), "AAPL", "BUY", "MARKET", 0, std::nullopt, "DAY");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display(),
              "config error: Failed to place order: placeOrder: order attribute 'totalQuantity '0'' is not supported "
              "by this client");
    EXPECT_EQ(text_of(place(c.broker(), "AAPL", "BUY", "MARKET", 1, std::nullopt, "DAY")), "Order 1001 submitted");
    // The gateway's later rejection does not change the answer: placement does not wait for it.
    EXPECT_EQ(text_of(place(c.broker(), "BADSYM", "BUY", "MARKET", 1, std::nullopt, "DAY")), "Order 1002 submitted");
}

TEST(IbkrOrderEntry, CancelWaitsForTheCancelledStatus) {
    Connected c(demo_scenario());
    ASSERT_TRUE(c.connection);
    EXPECT_EQ(text_of(c.broker().cancel_order("ignored", "+11")), "Order 11 cancelled");
    EXPECT_EQ(text_of(c.broker().cancel_order("", "12")), "Order 12 cancelled");
    auto cancels = c.gw.requests_with_id(4);
    ASSERT_EQ(cancels.size(), 2u);
    EXPECT_EQ(cancels[0].fields[2], "11");
}

TEST(IbkrOrderEntry, CancelRefusedByTheGateway) {
    Connected c(demo_scenario());
    ASSERT_TRUE(c.connection);
    EXPECT_EQ(text_of(c.broker().cancel_order("", "999")),
              "config error: Failed to cancel order: error 10147: OrderId 999 that needs to be cancelled is not found.");
    ASSERT_EQ(text_of(c.broker().cancel_order("", "11")), "Order 11 cancelled");
    EXPECT_EQ(text_of(c.broker().cancel_order("", "11")),
              "config error: Failed to cancel order: error 10148: OrderId 11 that needs to be cancelled cannot be "
              "cancelled, state: Cancelled.");
}

TEST(IbkrOrderEntry, CancelWhoseResponsesEndKeepsTheConfirmation) {
    IbkrOptions options = quick_options();
    options.client.request_timeout = 200ms;
    Connected c(demo_scenario(), options);
    ASSERT_TRUE(c.connection);
    c.gw.gateway.set_faults([](sim::TwsFaults& f) { f.silent_requests = true; });
    EXPECT_EQ(text_of(c.broker().cancel_order("", "42")), "Order 42 cancelled");
}

TEST(IbkrOrderEntry, InvalidOrderIds) {
    Connected c(demo_scenario());
    ASSERT_TRUE(c.connection);
    for (const char* id : {"42 ", "", "2147483648", "abc", "4.2", "+-1"}) {
        EXPECT_EQ(text_of(c.broker().cancel_order("", id)), fmt::format("config error: Invalid order ID: {}", id));
    }
    EXPECT_TRUE(c.gw.requests_with_id(4).empty());
}

TEST(IbkrOrderEntry, ClosePositionIsRefused) {
    Connected c(demo_scenario());
    ASSERT_TRUE(c.connection);
    EXPECT_EQ(text_of(c.broker().close_position("AAPL", "AAPL")),
              "config error: Use close_symbol_position for AAPL instead");
}

TEST(IbkrOrderEntry, ShortLocatesAreNotSupported) {
    Connected c(demo_scenario());
    ASSERT_TRUE(c.connection);
    const std::string text = "HTTP error: Short locate not supported";
    EXPECT_EQ(c.broker().short_locate_issue("AAPL", 100).error().display(), text);
    EXPECT_EQ(c.broker().short_locate_accept("1").error().display(), text);
    EXPECT_EQ(c.broker().short_locate_decline("1").error().display(), text);
}

TEST(IbkrContractSearch, SymbolSearch) {
    Connected c(demo_scenario());
    ASSERT_TRUE(c.connection);
    auto aapl = c.broker().search_symbols("AAPL");
    ASSERT_TRUE(aapl.has_value()) << aapl.error().display();
    EXPECT_EQ(*aapl, (std::vector<SymbolMatch>{{"265598", "AAPL", "APPLE INC", "Stock"},
                                               {"38708077", "AAPL", std::nullopt, "Stock"}}));
    auto es = c.broker().search_symbols("ES");
    ASSERT_TRUE(es.has_value());
    EXPECT_EQ(*es, (std::vector<SymbolMatch>{{"495512557", "ES", "E-mini S&P 500", "Future"}}));
    auto none = c.broker().search_symbols("QQQQQ");
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
}

TEST(IbkrContractSearch, InstrumentDetails) {
    Connected c(demo_scenario());
    ASSERT_TRUE(c.connection);
    auto aapl = c.broker().get_instrument("AAPL");
    ASSERT_TRUE(aapl.has_value()) << aapl.error().display();
    Instrument expected;
    expected.id = "265598";
    expected.symbol = "AAPL";
    expected.description = "APPLE INC";
    expected.type = "Stock";
    expected.currency = "USD";
    expected.price_increment = 0.01;
    expected.trading_hours = "20250102:0400-20250102:2000; 20250103:0400-20250103:2000";
    EXPECT_EQ(*aapl, expected);
    auto request = c.gw.requests_with_id(9);
    ASSERT_EQ(request.size(), 1u);
    EXPECT_EQ((std::vector<std::string>{request[0].fields[4], request[0].fields[5], request[0].fields[10],
                                        request[0].fields[12]}),
              (std::vector<std::string>{"AAPL", "STK", "SMART", "USD"}));

    // Several listings: the first answer.
    auto shop = c.broker().get_instrument("SHOP");
    ASSERT_TRUE(shop.has_value());
    EXPECT_EQ(shop->id, "14094");
    EXPECT_EQ(shop->description, "SHOPIFY INC - CLASS A");

    EXPECT_EQ(c.broker().get_instrument("NOPE").error().display(), "config error: No contract found for NOPE");
}

TEST(IbkrContractSearch, FailuresOfTheLibrary) {
    IbkrOptions options = quick_options();
    options.client.request_timeout = 200ms;
    Connected c(demo_scenario(), options);
    ASSERT_TRUE(c.connection);
    c.gw.gateway.set_faults([](sim::TwsFaults& f) { f.silent_requests = true; });
    EXPECT_EQ(c.broker().search_symbols("AAPL").error().display(),
              "config error: Symbol search failed: no answer to reqMatchingSymbols from the gateway within 200 ms");
    EXPECT_EQ(c.broker().get_instrument("AAPL").error().display(),
              "config error: Contract details failed: no answer to reqContractData from the gateway within 200 ms");
}

TEST(IbkrBroker, FetchesPositionsAndOrders) {
    Connected c(demo_scenario());
    ASSERT_TRUE(c.connection);
    auto positions = c.broker().fetch_positions();
    ASSERT_TRUE(positions.has_value());
    EXPECT_EQ(*positions, c.connection->state.positions);
    auto orders = c.broker().fetch_orders();
    ASSERT_TRUE(orders.has_value());
    EXPECT_EQ(*orders, c.connection->state.orders);
    ASSERT_TRUE(c.broker().switch_account("DU222222").has_value());
    positions = c.broker().fetch_positions();
    ASSERT_TRUE(positions.has_value());
    ASSERT_EQ(positions->size(), 1u);
    EXPECT_EQ(positions->front().account_id, "DU222222");
    EXPECT_TRUE(c.gw.requests_with_id(4).empty());
}

}  // namespace
}  // namespace quennet::ibkr::testing
