#pragma once

// Shared pieces of the DXtrade integration tests: a small scenario, its login, and short waits.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "config/config_store.hpp"
#include "support/dxtrade_harness.hpp"

namespace quennet::dxtrade::test {

using namespace std::chrono_literals;
using nlohmann::json;
using quennet::testing::requests_to;

inline sim::DxScenario scenario() {
    sim::DxScenario s;
    s.username = "trader";
    s.password = "s3cret-pw";
    s.csrf_token = "csrf-4f2a";
    s.accounts = json::parse(R"([
        {"id": 1001, "accountCode": "P-1001", "paperMoney": true, "cashType": "MARGIN", "tradeAssetTypes": ["STOCK"], "currency": "USD"},
        {"id": "1002", "accountCode": "P-1002", "paperMoney": true, "currency": "USD"},
        {"id": 2001, "accountCode": "L-2001", "paperMoney": false},
        {"id": 3001, "accountCode": "N-3001"}
    ])");
    s.current_account = "1001";
    s.metrics["1001"] = json{{"equity", 1000.5}};
    s.metrics["1002"] = json{{"equity", 2000.25}};
    s.positions["1001"] = json::parse(R"([{"positionKey":{"instrumentId":1,"positionCode":"AAPL"},"quantity":10,"symbol":"AAPL"}])");
    s.positions["1002"] = json::parse(R"([{"positionKey":{"instrumentId":2,"positionCode":"MSFT"},"quantity":5},
                                           {"positionKey":{"instrumentId":1,"positionCode":"AAPL"},"quantity":-3}])");
    s.orders["1001"] = json::parse(R"([{"orderId":501,"instrument":"AAPL","type":"LIMIT","status":"WORKING","quantity":10,
                                        "legs":[{"quantity":10,"price":150.5}]}])");
    s.instruments = json::parse(R"([{"id":1,"symbol":"AAPL"},{"id":2,"symbol":"MSFT"}])");
    s.default_routes = json::parse(R"({"1001":{"STOCK":"ROUTE-A"},"1002":{"STOCK":"ROUTE-B"}})");
    s.short_locate_destinations = json::parse(R"(["LOC1","LOC2"])");
    s.short_locate_orders = json::parse(
        R"([{"orderId":77,"symbol":"TSLA","state":"LOCATE_OFFER_RECEIVED","offerQuantity":100,"offerPrice":0.02,"totalPrice":2.0,"expiresIn":1765890000000,"createdTime":1765880000000}])");
    return s;
}

inline DxTradeOptions fast() {
    DxTradeOptions o = quennet::testing::short_waits();
    o.after_accounts_wait = 200ms;
    o.switch_sleep = 100ms;
    o.drain_duration = 200ms;
    return o;
}

inline Credentials credentials() { return {"trader", "s3cret-pw"}; }

inline Config config_for(const sim::DxTradeSim& sim, std::optional<std::string> account = std::nullopt,
                         bool allow_live = false) {
    // The trailing '/' is removed by the connector.
    return quennet::testing::dxtrade_config(sim.base_url() + "/", std::move(account), allow_live);
}

inline std::unique_ptr<sim::DxTradeSim> start(sim::DxScenario s = scenario()) {
    return quennet::testing::start_dxtrade_sim(std::move(s));
}

}  // namespace quennet::dxtrade::test
