#pragma once

// A connected DXtrade connector against the local simulator, with short waits, and a scenario with
// something of every kind to trade on.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "broker/connection.hpp"
#include "dxtrade/connect.hpp"
#include "dxtrade/mod/connector.hpp"
#include "support/broker_events.hpp"
#include "support/dxtrade_harness.hpp"

namespace quennet::dxtrade::test {

using namespace std::chrono_literals;
using nlohmann::json;
using quennet::testing::events_of;
using quennet::testing::read_events_until;

inline sim::DxScenario trading_scenario() {
    sim::DxScenario s;
    s.username = "trader";
    s.password = "s3cret-pw";
    s.csrf_token = "csrf-77b1";
    s.accounts = json::parse(R"([
        {"id": 1001, "accountCode": "P-1001", "paperMoney": true, "currency": "USD"},
        {"id": "1002", "accountCode": "P-1002", "paperMoney": true, "currency": "USD"}])");
    s.current_account = "1001";
    s.positions["1001"] = json::parse(
        R"([{"positionKey":{"instrumentId":1,"positionCode":"AAPL"},"quantity":10,"symbol":"AAPL"},
            {"positionKey":{"instrumentId":3,"positionCode":"TSLA"},"quantity":-4,"symbol":"TSLA"}])");
    s.orders["1001"] = json::parse(
        R"([{"orderId":501,"orderChainId":501,"instrument":"MSFT","type":"LIMIT","status":"WORKING","side":"BUY",
             "quantity":5,"limitPrice":300.5,"legs":[{"quantity":5,"price":300.5}]}])");
    s.order_history["1001"] = json::parse(
        R"([{"orderId":401,"orderChainId":401,"instrument":"AAPL","type":"MARKET","status":"COMPLETED","quantity":-2},
            {"orderId":402,"orderChainId":402,"instrument":"TSLA","type":"LIMIT","status":"CANCELED","quantity":1,
             "createdTime":0}])");
    s.instruments = json::parse(R"([
        {"id":1,"symbol":"AAPL","description":"Apple Inc.","type":"STOCK","currency":"USD","precision":2},
        {"id":2,"symbol":"MSFT","description":"Microsoft Corporation","type":"STOCK","currency":"USD"},
        {"id":3,"symbol":"TSLA","description":"Tesla, Inc.","type":"STOCK","currency":"USD"},
        {"id":"FX-9","symbol":"A&B =\u00e9","description":"Odd symbol","type":"FX"}])");
    s.market_data = json::parse(R"({
        "AAPL": {"quote": {"bid": 189.5, "ask": 189.7, "markPrice": 189.6, "date": 1765880000000},
                 "trade": {"last": 189.55, "volume": 1200, "time": 1765880001000},
                 "summary": {"dayHigh": 191.0, "dayLow": 187.25}},
        "MSFT": {"quote": {"bid": 410.1, "ask": 410.3}}})");
    s.default_routes = json::parse(R"({"1001":{"STOCK":"ROUTE-A"}})");
    s.short_locate_destinations = json::parse(R"(["LOC1"])");
    s.short_locate_rate = 0.02;
    s.push_delay = 50ms;
    return s;
}

// A simulator and a connection to it.
struct Connected {
    std::unique_ptr<sim::DxTradeSim> sim;
    std::optional<Connection> connection;

    explicit Connected(sim::DxScenario scenario = trading_scenario(), std::optional<std::string> account = "1001",
                       bool allow_live = false) {
        sim = quennet::testing::start_dxtrade_sim(std::move(scenario));
        if (!sim) return;
        const Config config = quennet::testing::dxtrade_config(sim->base_url(), std::move(account), allow_live);
        auto conn = connect_with_credentials(config, {"trader", "s3cret-pw"}, quennet::testing::short_waits());
        if (!conn) {
            ADD_FAILURE() << conn.error().display();
            return;
        }
        connection.emplace(std::move(*conn));
        sim->clear_records();
    }

    [[nodiscard]] bool ok() const { return sim && connection; }
    Broker& broker() { return *connection->broker; }
    [[nodiscard]] std::string base() const { return sim->base_url(); }
    [[nodiscard]] std::string tracking_id() const {
        return std::dynamic_pointer_cast<DxTradeConnector>(connection->broker)->tracking_id();
    }
};

}  // namespace quennet::dxtrade::test
