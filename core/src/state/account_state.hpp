#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "state/broker_event.hpp"

namespace quennet {

// The account snapshot both connectors fill by applying broker events. Not thread-safe:
// owned by one thread at a time.
struct AccountState {
    std::optional<AccountMetrics> metrics;
    std::vector<Account> accounts;
    std::vector<Position> positions;
    std::vector<Order> orders;
    std::vector<Instrument> instruments;
    std::string connection_status = "Disconnected";
    std::vector<std::string> short_locate_destinations;
    std::vector<ShortLocateRequest> short_locate_requests;
    std::optional<Account> current_account;
    std::unordered_map<std::string, Quote> quotes;
    std::unordered_map<std::string, AccountMetrics> metrics_cache;
    RouteMap default_routes;
    SettingsMap user_settings;
    std::unordered_map<std::string, std::vector<Position>> buffered_positions;
    std::unordered_map<std::string, std::vector<Order>> buffered_orders;

    static AccountState create() { return AccountState{}; }

    // Folds one event into the store. Never fails.
    void apply(BrokerEvent event);

    // True when `account_id` is empty, no current account is known, or it is the current one.
    [[nodiscard]] bool matches_current(std::string_view account_id) const;
};

}  // namespace quennet
