#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/beside.hpp"

namespace quennet {

// What a connector learned of an order beyond the record's own fields, kept for front ends: never
// read from nor written to the broker's JSON.
struct OrderDetail {
    std::optional<double> stop_price;          // the price that triggers a stop order
    // The order's latest status, also one that came after the record was made (the record's own
    // figures then stay absent).
    std::optional<double> filled_quantity;
    std::optional<double> remaining_quantity;
    std::optional<double> average_price;       // absent until something filled
    // The reference the order carries at the broker (Interactive Brokers' orderRef), where it has one.
    std::optional<std::string> order_ref;
};

// One leg of an order. JSON keys are the camelCase forms of the field names.
struct OrderLeg {
    std::optional<std::string> instrument;
    std::optional<std::string> position_effect;  // "positionEffect"
    std::optional<double> price;
    std::optional<double> leg_ratio;            // "legRatio"
    std::optional<double> quantity;
    std::optional<double> filled_quantity;      // "filledQuantity"
    std::optional<double> remaining_quantity;   // "remainingQuantity"
    std::optional<double> average_price;        // "averagePrice"

    bool operator==(const OrderLeg&) const = default;
};

// An order as both connectors describe it. Field order is the JSON writing order.
struct Order {
    std::optional<std::string> account;
    std::optional<std::string> order_id;          // "orderId", lenient text
    std::optional<std::string> order_code;        // "orderCode"
    std::optional<std::int64_t> version;
    std::optional<std::string> client_order_id;   // "clientOrderId"
    std::optional<std::string> action_code;       // "actionCode"
    std::optional<std::int64_t> leg_count;        // "legCount"
    std::optional<std::string> type;
    std::optional<std::string> instrument;
    std::optional<std::string> status;
    std::optional<bool> final_status;             // "finalStatus"
    std::optional<std::string> side;
    std::optional<std::string> tif;
    std::optional<std::vector<OrderLeg>> legs;
    std::optional<std::string> issue_time;        // "issueTime"
    std::optional<std::string> transaction_time;  // "transactionTime"
    std::optional<std::string> order_chain_id;    // "orderChainId", lenient text
    std::optional<double> quantity;
    std::optional<double> limit_price;            // "limitPrice"
    std::optional<double> average_price;          // "averagePrice"
    std::optional<double> filled_quantity;        // "filledQuantity"
    std::optional<double> remaining_quantity;     // "remainingQuantity"
    std::optional<std::string> time_in_force;     // "timeInForce"
    // Read but never written:
    std::optional<nlohmann::json> instruments;
    std::optional<std::int64_t> created_time;     // "createdTime"
    std::optional<std::int64_t> modified_time;    // "modifiedTime"
    std::optional<std::int64_t> last_fill_time;   // "lastFillTime"
    // Neither read nor written:
    Beside<OrderDetail> detail;

    bool operator==(const Order&) const = default;
};

}  // namespace quennet
