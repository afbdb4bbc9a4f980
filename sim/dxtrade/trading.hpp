#pragma once

// The simulated platform's trading endpoints: orders (pre-check, single, cancel, close), the
// history request, symbol search and instrument information, the market-data subscriptions and
// short locates. Each answers over HTTP and queues the stream messages the change causes. Called
// by Platform::route with the platform's lock held.

#include "platform.hpp"

#include <cstdint>
#include <optional>

namespace quennet::sim::detail {

// The answer for a trading endpoint, or nullopt when the path is none of them.
std::optional<HttpAnswer> trading_answer(const SimRequest& r, DxScenario& scenario, TradingCounters& counters);

// ---- pieces shared by the trading files ----

// The account id as the stream writes it (the scenario's own JSON value), null for none.
nlohmann::json account_value(const DxScenario& scenario, const std::string& id);
// The account object with this id text, or nullptr.
const nlohmann::json* find_account(const DxScenario& scenario, const std::string& id);
// The instrument with this symbol, or nullptr.
const nlohmann::json* find_instrument(const DxScenario& scenario, std::string_view symbol);
// Milliseconds since 1970 now.
std::int64_t now_ms();

std::optional<HttpAnswer> market_answer(const SimRequest& r, DxScenario& scenario);
std::optional<HttpAnswer> short_locate_answer(const SimRequest& r, DxScenario& scenario, TradingCounters& counters);

}  // namespace quennet::sim::detail
