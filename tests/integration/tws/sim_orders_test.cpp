// The simulated gateway's answers to placeOrder: acceptance, each rejection in the order the
// gateway checks them, and a placeOrder the connection drops before it is carried out.

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "sim_fixture.hpp"

namespace quennet::tws {
namespace {

using namespace testing;
using nlohmann::json;

// The demo scenario with these members added, read from JSON as a scenario file is.
sim::TwsScenario demo_with(const json& members) {
    std::ifstream in(QUENNET_SOURCE_DIR "/sim/scenarios/tws/demo.json");
    std::stringstream text;
    text << in.rdbuf();
    json doc = json::parse(text.str());
    doc.merge_patch(members);
    auto s = sim::TwsScenario::from_json(doc);
    EXPECT_TRUE(s.has_value()) << s.error();
    return s ? *s : sim::TwsScenario{};
}

// What the order stream carries for one order id until it has been quiet for a while.
std::vector<std::string> order_events(Subscription<OrderUpdate>& stream, int order_id) {
    std::vector<std::string> seen;
    for (;;) {
        auto item = next_order_item(stream, 500ms);
        if (!item) break;
        if (auto* o = std::get_if<OpenOrder>(&*item); o && o->order_id == order_id) {
            seen.push_back("open " + o->state.status);
        } else if (auto* s = std::get_if<OrderStatus>(&*item); s && s->order_id == order_id) {
            seen.push_back("status " + s->status);
        } else if (auto* n = std::get_if<Notice>(&*item); n && n->id == order_id) {
            seen.push_back(std::to_string(n->code) + " " + n->message);
        }
    }
    return seen;
}

const std::vector<std::string> kAccepted = {"open PreSubmitted", "status PreSubmitted", "open Submitted",
                                            "status Submitted"};
const std::vector<std::string> kModified = {"open Submitted", "status Submitted"};
const std::string kUnknown = "200 No security definition has been found for the request";

std::vector<std::string> rejected(const std::string& reason) {
    return {"201 Order rejected - reason:" + reason, "status Inactive"};
}

std::string margin(const char* equity, const char* needed) {
    return std::string("YOUR ORDER IS NOT ACCEPTED. IN ORDER TO OBTAIN THE DESIRED POSITION YOUR EQUITY WITH LOAN "
                       "VALUE [") + equity + " USD] MUST EXCEED THE INITIAL MARGIN [" + needed + " USD]";
}

struct OrderCase {
    const char* name;
    json members;
    int order_id;  // 0: the client's next id
    const char* symbol;
    Order order;
    std::vector<std::string> events;
    bool id_used_up;  // placing the same id again is a duplicate
};

TEST(TwsSimOrders, AcceptsAndRejectsInTheGatewaysOrder) {
    const json closed = {{"market_open", false}};
    const json poor = {{"buying_power", 1000}};
    const std::vector<OrderCase> cases = {
        {"accepted within the buying power", {{"buying_power", 1500}}, 0, "AAPL", Order::limit("BUY", 10, 150),
         kAccepted, false},
        {"unknown symbols accepted by default", json::object(), 0, "NOPE", Order::market("BUY", 1), kAccepted, false},
        {"unknown symbol", {{"unknown_symbols_rejected", true}}, 0, "NOPE", Order::market("BUY", 1), {kUnknown}, true},
        {"unknown symbol before reject_symbols", {{"unknown_symbols_rejected", true}, {"market_open", false}}, 0,
         "BADSYM", Order::market("BUY", 1), {kUnknown}, true},
        {"a symbol only a position names is known", {{"unknown_symbols_rejected", true}}, 0, "SPY",
         Order::market("BUY", 1), kAccepted, false},
        {"reject_symbols before the closed market", closed, 0, "BADSYM", Order::market("BUY", 1),
         rejected("The contract is not available for trading"), true},
        {"market closed", {{"market_open", false}, {"buying_power", 1}}, 0, "AAPL", Order::limit("BUY", 1, 10),
         rejected("The market is closed for AAPL"), true},
        {"limit order over the buying power", poor, 0, "AAPL", Order::limit("BUY", 10, 150.5),
         rejected(margin("1000.00", "1505.00")), true},
        {"market order valued at the last price", poor, 0, "MSFT", Order::market("BUY", 10),
         rejected(margin("1000.00", "4101.20")), true},
        {"market order without market data valued at 100", poor, 0, "SHOP", Order::market("BUY", 20),
         rejected(margin("1000.00", "2000.00")), true},
        {"sell that only reduces the long position", poor, 0, "AAPL", Order::market("SELL", 100), kAccepted, false},
        {"sell beyond the long position", poor, 0, "AAPL", Order::market("SELL", 101),
         rejected(margin("1000.00", "19140.51")), true},
        {"modification of an open order is not checked", {{"market_open", false}, {"buying_power", 1}}, 11, "AAPL",
         Order::limit("BUY", 10, 141), kModified, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunningGateway gw(demo_with(c.members));
        auto client = gw.connect();
        ASSERT_TRUE(client.has_value()) << client.error().message();
        auto stream = client->order_update_stream();
        ASSERT_TRUE(stream.has_value());
        int id = c.order_id != 0 ? c.order_id : client->next_order_id();
        Order order = c.order;
        order.account = "DU111111";
        ASSERT_TRUE(client->place_order(id, Contract::stock(c.symbol), order).has_value());
        EXPECT_EQ(order_events(*stream, id), c.events);
        if (c.id_used_up) {
            ASSERT_TRUE(client->place_order(id, Contract::stock(c.symbol), order).has_value());
            EXPECT_EQ(order_events(*stream, id), (std::vector<std::string>{"103 Duplicate order id"}));
        }
        EXPECT_EQ(gw.requests_with_id(3).size(), c.id_used_up ? 2u : 1u);
    }
}

TEST(TwsSimOrders, ADroppedPlaceOrderIsRecordedOnceAndPlacesNothing) {
    for (const char* action : {"reset", "close"}) {
        SCOPED_TRACE(action);
        RunningGateway gw(demo_with(
            {{"faults", {{"steps", json::array({{{"message_id", 3}, {"action", action}, {"times", 1}}})}}}}));
        ClientOptions once = quick_options();
        once.reconnect_attempts = 0;
        {
            auto client = gw.connect(7, once);
            ASSERT_TRUE(client.has_value()) << client.error().message();
            auto stream = client->order_update_stream();
            ASSERT_TRUE(stream.has_value());
            ASSERT_TRUE(client->place_order(5000, Contract::stock("AAPL"), Order::limit("BUY", 1, 10)).has_value());
            EXPECT_TRUE(gw.gateway.wait_for_live_connections(0, 3s));
            EXPECT_EQ(order_events(*stream, 5000), std::vector<std::string>{});
        }
        EXPECT_EQ(gw.requests_with_id(3).size(), 1u);

        auto later = gw.connect(8);
        ASSERT_TRUE(later.has_value()) << later.error().message();
        auto open = later->all_open_orders();
        ASSERT_TRUE(open.has_value());
        std::vector<int> ids;
        for (;;) {
            auto item = open->next();
            ASSERT_TRUE(item.has_value()) << item.error().message();
            if (std::get_if<OpenOrderEnd>(&*item)) break;
            if (auto* o = std::get_if<OpenOrder>(&*item)) ids.push_back(o->order_id);
        }
        EXPECT_EQ(ids, (std::vector<int>{11, 12, 13}));
    }
}

}  // namespace
}  // namespace quennet::tws

namespace quennet::tws {
namespace {

// The orders that ended: filled, cancelled and rejected (a rejection at placement stays as an
// Inactive completed order), each with its order reference and perm id; with api_only, those
// of TWS itself (client id 0) are left out. Open orders are not among them.
TEST(TwsSimOrders, CompletedOrdersAreTheOrdersThatEnded) {
    RunningGateway gw(demo_with({{"orders",
                                  {{{"order_id", 11}, {"account", "DU111111"}, {"symbol", "AAPL"}, {"status", "Submitted"}},
                                   {{"order_id", 20}, {"account", "DU111111"}, {"symbol", "AAPL"}, {"status", "Filled"},
                                    {"filled", "1"}, {"client_id", 0}, {"perm_id", 2126726150}},
                                   {{"order_id", 21}, {"account", "DU111111"}, {"symbol", "MSFT"}, {"status", "Cancelled"},
                                    {"client_id", 7}, {"order_ref", "mine 21"}, {"perm_id", 2126726151}}}},
                                 {"place_order", {{"reject_symbols", {"TSLA"}}}}}));
    auto client = gw.connect();
    ASSERT_TRUE(client.has_value()) << client.error().message();
    Order rejected = Order::limit("BUY", 1, 10);
    rejected.order_ref = "mine 1000";
    ASSERT_TRUE(client->place_order(1000, Contract::stock("TSLA"), rejected).has_value());

    auto describe = [](const std::vector<CompletedOrder>& orders) {
        std::vector<std::string> out;
        for (const auto& o : orders)
            out.push_back(o.contract.symbol + " " + o.status + " " + o.order.order_ref + " " +
                          std::to_string(o.order.perm_id > 0) + " " + o.completed_status);
        return out;
    };
    // The rejection reaches the gateway before the next request.
    ASSERT_TRUE(client->next_valid_id().has_value());
    auto all = client->completed_orders();
    ASSERT_TRUE(all.has_value()) << all.error().message();
    EXPECT_EQ(describe(*all), (std::vector<std::string>{
                                  "AAPL Filled  1 Filled", "MSFT Cancelled mine 21 1 Cancelled",
                                  "TSLA Inactive mine 1000 1 Rejected: The contract is not available for trading"}));
    auto api = client->completed_orders(true);
    ASSERT_TRUE(api.has_value()) << api.error().message();
    EXPECT_EQ(describe(*api).size(), 2u);
    for (const auto& r : gw.requests_with_id(99)) EXPECT_EQ(r.problem, "");
}

// Every id the gateway received moves its next valid id past it, a rejected one too, for this
// connection (reqIds) and for the next connect.
TEST(TwsSimOrders, NextValidIdMovesPastEveryIdReceived) {
    RunningGateway gw(demo_with({{"place_order", {{"reject_symbols", {"TSLA"}}}}, {"unknown_symbols_rejected", true}}));
    auto client = gw.connect();
    ASSERT_TRUE(client.has_value()) << client.error().message();
    ASSERT_TRUE(client->place_order(1004, Contract::stock("TSLA"), Order::limit("BUY", 1, 10)).has_value());
    auto next = client->next_valid_id();
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(*next, 1005);
    // An order for a contract the gateway does not know (error 200) uses its id up as well.
    ASSERT_TRUE(client->place_order(1010, Contract::stock("ZZZZ"), Order::limit("BUY", 1, 10)).has_value());
    next = client->next_valid_id();
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(*next, 1011);
    auto later = gw.connect(8);
    ASSERT_TRUE(later.has_value()) << later.error().message();
    EXPECT_EQ(later->next_order_id(), 1011);
}

// A read of every open order goes to the read alone: an order update stream open at the same
// time gets none of its answer, and still gets the changes pushed after it.
TEST(TwsSimOrders, AnOpenOrdersReadNeverReachesTheOrderStreams) {
    RunningGateway gw(demo_with(json::object()));
    auto client = gw.connect();
    ASSERT_TRUE(client.has_value()) << client.error().message();
    auto stream = client->order_update_stream();
    ASSERT_TRUE(stream.has_value());
    auto read = client->all_open_orders();
    ASSERT_TRUE(read.has_value());
    int open_orders = 0;
    for (auto item = read->next(); item && !std::holds_alternative<OpenOrderEnd>(*item); item = read->next())
        open_orders += std::holds_alternative<OpenOrder>(*item);
    EXPECT_EQ(open_orders, 3);
    auto item = next_order_item(*stream, 500ms);
    EXPECT_FALSE(item.has_value()) << "the stream got item " << item->index();

    const int id = client->next_order_id();
    ASSERT_TRUE(client->place_order(id, Contract::stock("AAPL"), Order::limit("BUY", 1, 10)).has_value());
    EXPECT_EQ(order_events(*stream, id), kAccepted);
}

}  // namespace
}  // namespace quennet::tws
