#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "model/account_metrics.hpp"
#include "model/instrument.hpp"
#include "model/order.hpp"
#include "model/position.hpp"

namespace quennet {

// One trading account as the store keeps it.
struct Account {
    std::string id;
    std::optional<std::string> account_code;
    std::optional<std::string> cash_type;
    std::optional<std::vector<std::string>> trade_asset_types;
    std::optional<std::string> currency;
    std::optional<bool> paper_money;

    bool operator==(const Account&) const = default;
};

// Latest prices of one symbol.
struct Quote {
    std::optional<double> bid;
    std::optional<double> ask;
    std::optional<double> last;
    std::optional<std::int64_t> time;
    std::string symbol;

    bool operator==(const Quote&) const = default;
};

enum class ShortLocateStatus { Pending, Quoted, Accepted, Declined, Expired, Failed };

// The status name as debug output shows it ("Pending", "Quoted", ...).
const char* to_string(ShortLocateStatus status);

struct ShortLocateRequest {
    std::string id;
    std::string symbol;
    std::string destination;
    std::string created_at;                 // "%Y-%m-%dT%H:%M:%SZ"
    std::optional<std::string> expires_at;
    std::int64_t available_quantity = 0;
    double rate_per_share = 0.0;
    double total_cost = 0.0;
    std::int64_t requested_quantity = 0;
    ShortLocateStatus status = ShortLocateStatus::Pending;

    bool operator==(const ShortLocateRequest&) const = default;
};

using RouteMap = std::unordered_map<std::string, std::unordered_map<std::string, std::string>>;
using SettingsMap = std::unordered_map<std::string, std::string>;

namespace event {
struct Accounts {
    std::vector<Account> available;
    std::optional<Account> current;
    bool operator==(const Accounts&) const = default;
};
struct AccountSwitched {
    std::string account_id;
    bool operator==(const AccountSwitched&) const = default;
};
struct AccountMetrics {
    quennet::AccountMetrics metrics;
    std::string account_id;
    bool operator==(const AccountMetrics&) const = default;
};
struct Orders {
    std::string account_id;
    std::vector<Order> orders;
    bool operator==(const Orders&) const = default;
};
struct Positions {
    std::string account_id;
    std::vector<Position> positions;
    bool operator==(const Positions&) const = default;
};
struct Instruments {
    std::vector<Instrument> instruments;
    bool operator==(const Instruments&) const = default;
};
struct PriceUpdate {
    Quote quote;
    bool delayed = false;  // the broker marks the prices as delayed market data
    bool operator==(const PriceUpdate&) const = default;
};
struct ShortLocateDestinations {
    std::vector<std::string> destinations;
    bool operator==(const ShortLocateDestinations&) const = default;
};
struct ShortLocateUpdate {
    ShortLocateRequest request;
    bool operator==(const ShortLocateUpdate&) const = default;
};
struct DefaultRoutes {
    RouteMap routes;
    bool operator==(const DefaultRoutes&) const = default;
};
struct UserSettings {
    SettingsMap settings;
    bool operator==(const UserSettings&) const = default;
};
struct Idle {
    bool operator==(const Idle&) const = default;
};
// A market-data request for one symbol that the broker refused or cannot serve.
struct QuoteFailed {
    std::string symbol;
    std::string message;
    bool operator==(const QuoteFailed&) const = default;
};
// A periodic read that failed; an event the read sends regardless (an empty list) follows it.
struct ReadFailed {
    std::string read;    // "positions", "open orders", "account summary"
    std::string reason;
    bool operator==(const ReadFailed&) const = default;
};
// The broker refused an order it had been sent (or a cancel of it), naming it by its order id;
// brokers that answer an order request directly report refusals there instead.
struct OrderRejected {
    std::string order_id;
    std::string reason;
    // The broker refused the order's id as one used before: nothing was placed under it.
    bool id_used_before = false;
    bool operator==(const OrderRejected&) const = default;
};
// The connector can no longer vouch for what it sends: the connection went silent, was reset or
// closed, or the broker says it lost its own link. With `reconnect` the session is over and only a
// new connection brings the account back; without, the broker says when it is back
// (ConnectionRestored).
struct ConnectionLost {
    std::string reason;
    bool reconnect = true;
    bool operator==(const ConnectionLost&) const = default;
};
// The broker's link is back after a ConnectionLost without `reconnect`. With `reopen` what was
// subscribed has been lost on the way and must be read and opened again.
struct ConnectionRestored {
    bool reopen = false;
    bool operator==(const ConnectionRestored&) const = default;
};
}  // namespace event

// Everything a connector learns about the account. The variant index is the event's
// discriminant (Accounts = 0 ... Idle = 11, QuoteFailed = 12, ReadFailed = 13,
// OrderRejected = 14, ConnectionLost = 15, ConnectionRestored = 16).
using BrokerEvent = std::variant<event::Accounts, event::AccountSwitched, event::AccountMetrics,
                                 event::Orders, event::Positions, event::Instruments,
                                 event::PriceUpdate, event::ShortLocateDestinations,
                                 event::ShortLocateUpdate, event::DefaultRoutes,
                                 event::UserSettings, event::Idle, event::QuoteFailed,
                                 event::ReadFailed, event::OrderRejected, event::ConnectionLost,
                                 event::ConnectionRestored>;

}  // namespace quennet
