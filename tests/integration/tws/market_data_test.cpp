// Market data from the simulated gateway over loopback: the ticks of a symbol, the delayed kinds
// after the data type switch, the gateway's refusals per request, snapshots, and the cancel sent
// when a subscription is dropped.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "sim_fixture.hpp"
#include "tws/protocol.hpp"

namespace quennet::tws {
namespace {

using namespace testing;
namespace tick = protocol::tick;

Result<MarketDataUpdate> next_item(Subscription<MarketDataUpdate>& sub) { return sub.next_for(3000ms); }

template <class T>
T expect_item(Subscription<MarketDataUpdate>& sub) {
    auto item = next_item(sub);
    EXPECT_TRUE(item.has_value()) << item.error().message();
    if (!item) return T{};
    EXPECT_TRUE(std::holds_alternative<T>(*item)) << "item kind " << item->index();
    return std::holds_alternative<T>(*item) ? std::get<T>(*item) : T{};
}

TEST(TwsMarketData, TicksOfALiveSymbolUntilDroppedThenCancelled) {
    RunningGateway gw(demo_scenario());
    auto client = gw.connect();
    ASSERT_TRUE(client.has_value()) << client.error().message();
    int id = 0;
    {
        auto sub = client->market_data(Contract::stock("AAPL"));
        ASSERT_TRUE(sub.has_value()) << sub.error().message();
        id = sub->request_id();
        EXPECT_EQ(expect_item<MarketDataTypeUpdate>(*sub), (MarketDataTypeUpdate{id, 1}));
        EXPECT_EQ(expect_item<TickReqParams>(*sub), (TickReqParams{id, 0.01, "9c0001", 3}));
        EXPECT_EQ(expect_item<TickPrice>(*sub), (TickPrice{id, tick::kBid, 189.5, Decimal("100"), 0}));
        EXPECT_EQ(expect_item<TickPrice>(*sub), (TickPrice{id, tick::kAsk, 189.52, Decimal("200"), 0}));
        EXPECT_EQ(expect_item<TickPrice>(*sub), (TickPrice{id, tick::kLast, 189.51, Decimal("10"), 0}));
        // Then the scenario's ticks: bid, ask and last in turn, each a cent further.
        EXPECT_EQ(expect_item<TickPrice>(*sub), (TickPrice{id, tick::kBid, 189.51, Decimal("100"), 0}));
        EXPECT_EQ(expect_item<TickPrice>(*sub), (TickPrice{id, tick::kAsk, 189.53, Decimal("200"), 0}));
    }
    ASSERT_TRUE(gw.gateway.wait_for_requests(2, 1, 2000ms)) << "no cancelMktData";
    auto request = gw.requests_with_id(1);
    ASSERT_EQ(request.size(), 1u);
    EXPECT_EQ(request[0].problem, "");
    EXPECT_EQ(request[0].fields[2], std::to_string(id));
    EXPECT_EQ(request[0].fields[4], "AAPL");
    EXPECT_EQ(request[0].fields[5], "STK");
    EXPECT_EQ(request[0].fields[10], "SMART");
    EXPECT_EQ(request[0].fields[12], "USD");
    auto cancel = gw.requests_with_id(2);
    ASSERT_EQ(cancel.size(), 1u);
    EXPECT_EQ(cancel[0].fields, (std::vector<std::string>{"2", "2", std::to_string(id)}));
}

TEST(TwsMarketData, DelayedDataAfterTheTypeSwitchWhereLiveIsNotPermitted) {
    RunningGateway gw(demo_scenario());
    auto client = gw.connect();
    ASSERT_TRUE(client.has_value());
    ASSERT_TRUE(client->set_market_data_type(MarketDataType::Delayed).has_value());
    auto sub = client->market_data(Contract::stock("MSFT"));
    ASSERT_TRUE(sub.has_value());
    const int id = sub->request_id();
    Notice shown = expect_item<Notice>(*sub);
    EXPECT_EQ(shown.id, id);
    EXPECT_EQ(shown.code, protocol::kCodeDelayedMarketDataShown);
    EXPECT_TRUE(shown.is_warning());
    EXPECT_EQ(expect_item<MarketDataTypeUpdate>(*sub), (MarketDataTypeUpdate{id, 3}));
    expect_item<TickReqParams>(*sub);
    EXPECT_EQ(expect_item<TickPrice>(*sub).tick_type, tick::kDelayedBid);
    EXPECT_EQ(expect_item<TickPrice>(*sub).tick_type, tick::kDelayedAsk);
    EXPECT_EQ(expect_item<TickPrice>(*sub).tick_type, tick::kDelayedLast);
    auto type = gw.requests_with_id(59);
    ASSERT_EQ(type.size(), 1u);
    EXPECT_EQ(type[0].fields, (std::vector<std::string>{"59", "1", "3"}));

    // A live symbol stays live after the switch.
    auto live = client->market_data(Contract::stock("AAPL"));
    ASSERT_TRUE(live.has_value());
    EXPECT_EQ(expect_item<MarketDataTypeUpdate>(*live).type, 1);
}

TEST(TwsMarketData, RefusalsEndOnlyTheirRequestWithTheGatewayCode) {
    struct Case {
        const char* symbol;
        bool delayed;
        int code;
        bool permission;
    };
    const Case cases[] = {
        {"NOSUCH", false, 200, false}, {"NOSUCH", true, 200, false}, {"TSLA", false, 354, true},
        {"TSLA", true, 10168, true},   {"MSFT", false, 354, true},
    };
    RunningGateway gw(demo_scenario());
    auto client = gw.connect();
    ASSERT_TRUE(client.has_value());
    auto ticking = client->market_data(Contract::stock("AAPL"));
    ASSERT_TRUE(ticking.has_value());
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.symbol << (c.delayed ? " delayed" : " live"));
        ASSERT_TRUE(client->set_market_data_type(c.delayed ? MarketDataType::Delayed : MarketDataType::Live).has_value());
        auto sub = client->market_data(Contract::stock(c.symbol));
        ASSERT_TRUE(sub.has_value());
        auto item = sub->next_for(3000ms);
        ASSERT_FALSE(item.has_value());
        EXPECT_EQ(item.error().kind(), ErrorKind::Gateway);
        EXPECT_EQ(item.error().code(), c.code);
        EXPECT_EQ(protocol::is_market_data_permission_code(item.error().code()), c.permission);
        EXPECT_NE(item.error().message().find(fmt::format("error {}: ", c.code)), std::string::npos)
            << item.error().message();
    }
    // The other request goes on ticking.
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(ticking->next_for(3000ms).has_value());
}

TEST(TwsMarketData, NeverTickingSymbolSendsNoPriceAndSnapshotEnds) {
    RunningGateway gw(demo_scenario());
    auto client = gw.connect();
    ASSERT_TRUE(client.has_value());
    auto quiet = client->market_data(Contract::stock("ZVZZT"));
    ASSERT_TRUE(quiet.has_value());
    expect_item<MarketDataTypeUpdate>(*quiet);
    expect_item<TickReqParams>(*quiet);
    auto nothing = quiet->next_for(300ms);
    ASSERT_FALSE(nothing.has_value());
    EXPECT_EQ(nothing.error().kind(), ErrorKind::Timeout);

    auto snapshot = client->market_data(Contract::stock("AAPL"), "", true);
    ASSERT_TRUE(snapshot.has_value());
    int prices = 0;
    for (int items = 0; items < 10; ++items) {
        auto item = snapshot->next_for(3000ms);
        ASSERT_TRUE(item.has_value()) << item.error().message();
        prices += std::holds_alternative<TickPrice>(*item) ? 1 : 0;
        if (std::holds_alternative<TickSnapshotEnd>(*item)) break;
    }
    EXPECT_EQ(prices, 3);
    auto after = snapshot->next_for(200ms);
    ASSERT_FALSE(after.has_value()) << "a snapshot sends nothing after its end";
    EXPECT_EQ(gw.requests_with_id(1).back().fields[17], "1");
}

}  // namespace
}  // namespace quennet::tws
