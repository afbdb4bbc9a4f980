#pragma once

// Order entry from the command line: buy, sell, cancel and close. Without --submit a command only
// shows what it would send; with it, the request leaves at most once and the broker's event stream
// tells how it ended. The deciding is core's (trading/order_steps.hpp); this reads the arguments
// and prints what the steps return.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "broker/connection.hpp"
#include "config/config.hpp"
#include "output.hpp"
#include "trading/order_request.hpp"

namespace quennet::cli {

using TradeAction = trading::OrderAction;

// What the command line asks for, checked by check_trade_request.
struct TradeRequest {
    TradeAction action = TradeAction::Buy;
    std::string symbol;    // buy, sell, close
    std::string quantity;  // buy, sell: as typed
    std::optional<std::string> limit;
    std::string time_in_force = "DAY";
    std::string order_id;                 // cancel
    std::optional<std::string> position;  // close --position
    bool half = false;                    // close --half
    bool submit = false;
    bool live = false;
    bool large = false;
};

// The request with its numbers read and its time in force in capitals, or the usage error's text.
struct CheckedTrade {
    TradeRequest request;
    double quantity = 0;
    std::optional<double> limit_price;
};
[[nodiscard]] std::expected<CheckedTrade, std::string> check_trade_request(TradeRequest request);

// A finite number greater than zero, written in full (no trailing text), or nullopt.
[[nodiscard]] std::optional<double> parse_positive_number(std::string_view text);

// The size guard's bounds and the waits.
using TradeLimits = trading::OrderLimits;

// Runs a checked order command on a connection. Returns the exit status: 0 preview shown or order
// accepted, working, filled or cancelled; 1 refused or rejected, nothing placed; 3 state unknown.
// Where the order journal is, or why it cannot be told.
using JournalPath = std::expected<std::filesystem::path, std::string>;

// Every request sent is written first to the order journal at `journal_path`; without one nothing
// is sent.
int run_trade(Connection& connection, const Config& config, const CheckedTrade& trade, Output& output,
              const JournalPath& journal_path, const TradeLimits& limits = {});

}  // namespace quennet::cli
