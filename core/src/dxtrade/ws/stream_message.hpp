#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "state/broker_event.hpp"

namespace quennet::dxtrade {

// The typed form of one stream message, one variant per outcome of reading its body.
namespace message {
struct Accounts {
    std::vector<Account> available;
    std::optional<Account> current;
};
struct AccountSwitched {
    std::string account_id;  // may be empty
};
struct AccountMetrics {
    quennet::AccountMetrics metrics;
    std::string account_id;
};
struct Orders {
    std::string account_id;
    std::vector<Order> orders;
};
struct Positions {
    std::string account_id;
    std::vector<Position> positions;
};
struct Instruments {
    std::vector<Instrument> instruments;
};
struct Quotes {
    std::vector<Quote> quotes;
};
struct Trades {
    std::vector<Quote> quotes;
};
struct Summaries {
    std::vector<Quote> quotes;  // always empty: summaries are checked, then discarded
};
struct ShortLocateDestinations {
    std::vector<std::string> destinations;
};
struct ShortLocateUpdate {
    ShortLocateRequest request;
};
struct ShortLocateOrders {
    std::vector<ShortLocateRequest> requests;
};
struct DefaultRoutes {
    RouteMap routes;
};
struct UserSettings {
    SettingsMap settings;
};
// Any other type, and every body that could not be read.
struct Unhandled {
    std::string type;
    nlohmann::json body;
};
}  // namespace message

using StreamMessage =
    std::variant<message::Accounts, message::AccountSwitched, message::AccountMetrics, message::Orders,
                 message::Positions, message::Instruments, message::Quotes, message::Trades, message::Summaries,
                 message::ShortLocateDestinations, message::ShortLocateUpdate, message::ShortLocateOrders,
                 message::DefaultRoutes, message::UserSettings, message::Unhandled>;

}  // namespace quennet::dxtrade
