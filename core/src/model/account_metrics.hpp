#pragma once

#include <optional>

#include "model/beside.hpp"

namespace quennet {

struct AccountMetrics {
    std::optional<double> available_funds;     // "availableFunds"
    std::optional<double> open_pl;             // "openPl"
    std::optional<double> equity;
    std::optional<double> initial_margin;      // "initialMargin"
    std::optional<double> maintenance_margin;  // "maintenanceMargin"
    std::optional<double> net_liquidation;     // "netLiquidation"
    std::optional<double> cash_without_loan;   // "cashWithoutLoan"
    std::optional<double> stock_buying_power;  // "stockBuyingPower"
    std::optional<double> settled_funds;       // "settledFunds"
    std::optional<double> day_closed_pl;       // "dayClosedPl"
    std::optional<double> day_net_pl;          // "dayNetPl"
    std::optional<double> day_open_pl;         // "dayOpenPl"
    // Beside the figures: day_closed_pl holds a connector's stand-in (0.0 for a realised P&L the
    // gateway did not send), not a figure the broker sent.
    Beside<bool> day_closed_pl_unsent;

    bool operator==(const AccountMetrics&) const = default;
};

}  // namespace quennet
