#pragma once

// Bodies of the stream messages as the platform sends them. Each is read from a JSON object or,
// positionally, from a JSON array in member order (members with a default may be left off the
// end). Optional members may be missing or null; members with a default may be missing but not
// null; required members must be there.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/account_metrics.hpp"
#include "model/json_read.hpp"
#include "state/broker_event.hpp"

namespace quennet::dxtrade {

struct DxTradeAccount {
    std::string id;  // required, any JSON value in its text form
    std::optional<std::string> account_code;
    std::optional<bool> paper_money;
    std::optional<std::string> cash_type;
    std::optional<std::vector<std::string>> trade_asset_types;
    std::optional<std::string> currency;
};

struct AccountsBody {
    std::optional<DxTradeAccount> current_account;
    std::vector<DxTradeAccount> available_accounts;  // default empty
};

struct AccountMetricsBody {
    std::optional<AccountMetrics> all_metrics;
};

struct QuoteWire {
    std::optional<std::string> symbol;
    std::optional<double> bid;
    std::optional<double> ask;
    std::optional<double> mark_price;
    std::optional<std::int64_t> date;
};

struct TradeWire {
    std::optional<std::string> symbol;
    std::optional<double> last;
    std::optional<std::int64_t> volume;
    std::optional<std::int64_t> quantity;
    std::optional<std::int64_t> time;
    std::optional<std::int64_t> last_direction;
};

struct SummaryWire {
    std::optional<std::string> symbol;
    std::optional<double> day_high;
    std::optional<double> day_low;
    std::optional<double> day_open;
    std::optional<double> day_close_price;
    std::optional<double> prev_day_close;
    std::optional<std::int64_t> open_interest;
    std::optional<std::int64_t> quantity;
};

struct ShortLocateDestinationsBody {
    std::vector<std::string> destination_codes;  // default empty
};

// Times are milliseconds since 1970-01-01 UTC.
struct ShortLocateOrderWire {
    std::int64_t order_id = 0;  // required
    std::string account_id;
    std::string account_code;
    std::int64_t created_time = 0;
    std::string state;
    std::string symbol;
    std::int64_t requested_quantity = 0;
    std::int64_t offer_quantity = 0;
    std::int64_t filled_quantity = 0;
    double offer_price = 0.0;
    double fill_price = 0.0;
    double total_price = 0.0;
    std::string provider;
    std::int64_t expires_in = 0;
    std::optional<std::string> reject_reason;
};

// Every member optional; times are milliseconds since 1970-01-01 UTC.
struct ShortLocateUpdateBody {
    std::optional<std::string> id;
    std::optional<std::string> request_id;
    std::optional<std::string> symbol;
    std::optional<std::int64_t> requested_quantity;
    std::optional<std::int64_t> quantity;
    std::optional<std::string> destination;
    std::optional<std::string> status;
    std::optional<std::int64_t> available_quantity;
    std::optional<double> rate;
    std::optional<double> rate_per_share;
    std::optional<double> total_cost;
    std::optional<std::string> expires_at;
    std::optional<std::int64_t> expiration_time;
    std::optional<std::int64_t> created_time;
    std::optional<std::string> message;
};

struct DefaultRoutesBody {
    RouteMap default_routes;  // required: account id -> asset type -> route name
};

struct UserSettingsBody {
    SettingsMap settings;  // required; every value a string
};

}  // namespace quennet::dxtrade

namespace quennet {
QUENNET_DECLARE_RECORD_READERS(dxtrade::DxTradeAccount)
QUENNET_DECLARE_RECORD_READERS(dxtrade::AccountsBody)
QUENNET_DECLARE_RECORD_READERS(dxtrade::AccountMetricsBody)
QUENNET_DECLARE_RECORD_READERS(dxtrade::QuoteWire)
QUENNET_DECLARE_RECORD_READERS(dxtrade::TradeWire)
QUENNET_DECLARE_RECORD_READERS(dxtrade::SummaryWire)
QUENNET_DECLARE_RECORD_READERS(dxtrade::ShortLocateDestinationsBody)
QUENNET_DECLARE_RECORD_READERS(dxtrade::ShortLocateOrderWire)
QUENNET_DECLARE_RECORD_READERS(dxtrade::ShortLocateUpdateBody)
QUENNET_DECLARE_RECORD_READERS(dxtrade::DefaultRoutesBody)
QUENNET_DECLARE_RECORD_READERS(dxtrade::UserSettingsBody)
}  // namespace quennet
