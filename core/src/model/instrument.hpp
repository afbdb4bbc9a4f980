#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace quennet {

struct Instrument {
    std::optional<std::string> id;                  // lenient text
    std::optional<std::string> symbol;
    std::optional<std::string> description;
    std::optional<std::string> type;
    std::optional<std::string> subtype;
    std::optional<std::string> currency;
    std::optional<std::int32_t> currency_precision; // "currencyPrecision"
    std::optional<std::int32_t> precision;
    std::optional<double> pips_size;                // "pipsSize"
    std::optional<double> quantity_increment;       // "quantityIncrement"
    std::optional<std::int32_t> quantity_precision; // "quantityPrecision"
    std::optional<double> price_increment;          // "priceIncrement"
    std::optional<double> lot_size;                 // "lotSize"
    std::optional<double> multiplier;
    std::optional<bool> open;
    std::optional<std::string> trading_hours;       // "tradingHours"
    std::optional<std::map<std::string, nlohmann::json>> additional_fields;  // "additionalFields"

    bool operator==(const Instrument&) const = default;
};

}  // namespace quennet
