// One convention for the JSON documents' figures, whichever broker sent them: the orders,
// positions and metrics of both connectors as the documents carry them.
#include "json_convention.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records_json.hpp"

namespace quennet::cli {
namespace {

OrderLeg leg(double quantity, std::optional<double> price, std::optional<double> filled = std::nullopt,
             std::optional<double> remaining = std::nullopt, std::optional<double> average = std::nullopt) {
    return {.instrument = "X", .price = price, .quantity = quantity, .filled_quantity = filled,
            .remaining_quantity = remaining, .average_price = average};
}

TEST(JsonConvention, OrdersOfBothBrokersReadAlike) {
    struct Case {
        const char* name;
        Order order;
        OrderFigures expected;
    };
    Order dx_stop_sell;  // as the platform sends a modified stop order: no side, no account, a signed quantity
    dx_stop_sell.type = "STOP";
    dx_stop_sell.quantity = -20;
    dx_stop_sell.legs = std::vector{leg(20, 265.0, 0, 20)};

    Order dx_limit_sell;
    dx_limit_sell.account = "4718203";
    dx_limit_sell.type = "LIMIT";
    dx_limit_sell.side = "SELL";
    dx_limit_sell.quantity = -30;
    dx_limit_sell.limit_price = 612.25;
    dx_limit_sell.filled_quantity = -10;
    dx_limit_sell.remaining_quantity = -20;
    dx_limit_sell.average_price = 612.25;
    dx_limit_sell.legs = std::vector{leg(30, 612.25, 10, 20)};

    Order dx_legs_only;  // an order that carries its figures in its one leg
    dx_legs_only.type = "MARKET";
    dx_legs_only.side = "BUY";
    dx_legs_only.legs = std::vector{leg(10, std::nullopt, 10, 0, 150.25)};

    Order ib_stop;  // the connector keeps the aux price and a status that came after the open order
    ib_stop.account = "DU111111";
    ib_stop.type = "STOP";
    ib_stop.side = "SELL";
    ib_stop.quantity = 0.5;
    ib_stop.limit_price = 0.0;
    ib_stop.detail.value = {.stop_price = 180.5, .filled_quantity = 0.25, .remaining_quantity = 0.25,
                            .average_price = 181.0};

    Order ib_limit;  // the record's own status figures win; an unfilled one has no average price
    ib_limit.account = "DU222222";
    ib_limit.type = "LIMIT";
    ib_limit.side = "BUY";
    ib_limit.quantity = 100;
    ib_limit.limit_price = 150;
    ib_limit.filled_quantity = 0;
    ib_limit.remaining_quantity = 100;
    ib_limit.detail.value = {.filled_quantity = 40, .remaining_quantity = 60, .average_price = 149.5};

    const Case cases[] = {
        {"DXtrade stop sell", dx_stop_sell,
         {.account_id = "4718203", .side = "SELL", .quantity = 20, .stop_price = 265.0, .filled_quantity = 0,
          .remaining_quantity = 20}},
        {"DXtrade partly filled limit sell", dx_limit_sell,
         {.account_id = "4718203", .side = "SELL", .quantity = 30, .limit_price = 612.25, .filled_quantity = 10,
          .remaining_quantity = 20, .average_price = 612.25}},
        {"DXtrade figures in the leg", dx_legs_only,
         {.account_id = "4718203", .side = "BUY", .quantity = 10, .filled_quantity = 10, .remaining_quantity = 0,
          .average_price = 150.25}},
        {"IB stop", ib_stop,
         {.account_id = "DU111111", .side = "SELL", .quantity = 0.5, .stop_price = 180.5, .filled_quantity = 0.25,
          .remaining_quantity = 0.25, .average_price = 181.0}},
        {"IB limit of another account", ib_limit,
         {.account_id = "DU222222", .side = "BUY", .quantity = 100, .limit_price = 150, .filled_quantity = 0,
          .remaining_quantity = 100, .average_price = 149.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const OrderFigures got = order_figures(c.order, "4718203");
        EXPECT_EQ(got.account_id, c.expected.account_id);
        EXPECT_EQ(got.side, c.expected.side);
        EXPECT_EQ(got.quantity, c.expected.quantity);
        EXPECT_EQ(got.limit_price, c.expected.limit_price);
        EXPECT_EQ(got.stop_price, c.expected.stop_price);
        EXPECT_EQ(got.filled_quantity, c.expected.filled_quantity);
        EXPECT_EQ(got.remaining_quantity, c.expected.remaining_quantity);
        EXPECT_EQ(got.average_price, c.expected.average_price);
    }
}

TEST(JsonConvention, APositionsCostHasTheSignOfItsQuantity) {
    struct Case {
        std::optional<double> quantity, cost, expected;
    };
    const Case cases[] = {
        {-20, -5006.4, -5006.4},  // DXtrade's short: as sent
        {-100, 250, -250},        // Interactive Brokers' short: the record's cost is positive
        {100, 19042, 19042},
        {0, 12, 12},
        {std::nullopt, 12, 12},
        {-5, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        Position p;
        p.quantity = c.quantity;
        p.cost = c.cost;
        EXPECT_EQ(signed_cost(p), c.expected) << c.quantity.value_or(0) << " " << c.cost.value_or(0);
    }
}

TEST(JsonConvention, DocumentsWriteTheConventionAndRecordsKeepTheirFigures) {
    Order order;
    order.type = "STOP";
    order.quantity = -20;
    order.legs = std::vector{leg(-20, 265.0, -5, -15)};
    const Order as_made = order;
    std::string text;
    JsonWriter json(text);
    write_record(json, order, std::optional<std::string>("4718203"));
    const auto doc = nlohmann::json::parse(text);
    EXPECT_EQ(doc["quantity"], 20);
    EXPECT_EQ(doc["side"], "SELL");
    EXPECT_EQ(doc["account"], nullptr);
    EXPECT_EQ(doc["account_id"], "4718203");
    EXPECT_EQ(doc["stop_price"], 265.0);
    EXPECT_EQ(doc["limit_price"], nullptr);
    EXPECT_EQ(doc["legs"][0]["quantity"], 20);
    EXPECT_EQ(doc["legs"][0]["filled_quantity"], 5);
    EXPECT_EQ(doc["legs"][0]["remaining_quantity"], 15);
    EXPECT_EQ(order, as_made);
    EXPECT_EQ(order.quantity, -20);

    AccountMetrics metrics;
    metrics.day_closed_pl = 0.0;
    metrics.day_net_pl = 12.5;
    metrics.day_closed_pl_unsent.value = true;
    text.clear();
    JsonWriter metrics_json(text);
    write_record(metrics_json, metrics);
    const auto m = nlohmann::json::parse(text);
    EXPECT_EQ(m["day_closed_pl"], nullptr);
    EXPECT_EQ(m["day_net_pl"], 12.5);
    EXPECT_EQ(metrics.day_closed_pl, 0.0);  // the record keeps its stand-in
    metrics.day_closed_pl_unsent.value = false;
    EXPECT_EQ(sent_day_closed_pl(metrics), 0.0);
}

}  // namespace
}  // namespace quennet::cli
