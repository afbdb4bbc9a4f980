#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace quennet {

struct PositionKey {
    std::optional<std::string> instrument_id;  // "instrumentId", lenient text
    std::optional<std::string> position_code;  // "positionCode"

    bool operator==(const PositionKey&) const = default;
};

struct Position {
    std::optional<std::string> uid;
    std::optional<std::string> account_id;     // "accountId"
    std::optional<PositionKey> position_key;   // "positionKey"
    std::optional<double> quantity;
    std::optional<double> cost;
    std::optional<double> cost_basis;          // "costBasis"
    std::optional<double> open_cost;           // "openCost"
    std::optional<double> margin_rate;         // "marginRate"
    std::optional<std::int64_t> time;
    std::optional<std::int64_t> modified_time; // "modifiedTime"
    std::optional<std::string> user_login;     // "userLogin"
    std::optional<nlohmann::json> take_profit; // "takeProfit"
    std::optional<nlohmann::json> stop_loss;   // "stopLoss"
    std::optional<std::string> symbol;

    bool operator==(const Position&) const = default;
};

}  // namespace quennet
