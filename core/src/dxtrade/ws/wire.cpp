#include "dxtrade/ws/wire.hpp"

#include <chrono>

#include <fmt/format.h>

#include "dxtrade/ws/price_schemas.hpp"
#include "model/json_reader.hpp"

namespace quennet {

namespace detail {
using namespace dxtrade;

template <>
struct RecordSchema<DxTradeAccount> {
    static constexpr std::string_view name = "DxTradeAccount";
    static constexpr bool positional = true;
    static constexpr std::array members{
        member<&DxTradeAccount::id, TextForm>("id", Presence::Required),
        member<&DxTradeAccount::account_code, Text>("accountCode"),
        member<&DxTradeAccount::paper_money, Flag>("paperMoney"),
        member<&DxTradeAccount::cash_type, Text>("cashType"),
        member<&DxTradeAccount::trade_asset_types, ListOf<Text>>("tradeAssetTypes"),
        member<&DxTradeAccount::currency, Text>("currency"),
    };
};

}  // namespace detail

QUENNET_DEFINE_RECORD_READERS(dxtrade::DxTradeAccount)

namespace detail {

template <>
struct RecordSchema<AccountsBody> {
    static constexpr std::string_view name = "AccountsBody";
    static constexpr bool positional = true;
    static constexpr std::array members{
        member<&AccountsBody::current_account, Nested>("currentAccount"),
        member<&AccountsBody::available_accounts, ListOf<Nested>>("availableAccounts", Presence::Default),
    };
};

template <>
struct RecordSchema<AccountMetricsBody> {
    static constexpr std::string_view name = "AccountMetricsBody";
    static constexpr bool positional = true;
    static constexpr std::array members{
        member<&AccountMetricsBody::all_metrics, Nested>("allMetrics"),
    };
};

template <>
struct RecordSchema<ShortLocateDestinationsBody> {
    static constexpr std::string_view name = "ShortLocateDestinationsBody";
    static constexpr bool positional = true;
    static constexpr std::array members{
        member<&ShortLocateDestinationsBody::destination_codes, ListOf<Text>>("destinationCodes",
                                                                             Presence::Default),
    };
};

template <>
struct RecordSchema<ShortLocateOrderWire> {
    using W = ShortLocateOrderWire;
    static constexpr std::string_view name = "ShortLocateOrderWire";
    static constexpr bool positional = true;
    static constexpr auto D = Presence::Default;
    static constexpr std::array members{
        member<&W::order_id, Integer>("orderId", Presence::Required),
        member<&W::account_id, Text>("accountId", D),
        member<&W::account_code, Text>("accountCode", D),
        member<&W::created_time, Integer>("createdTime", D),
        member<&W::state, Text>("state", D),
        member<&W::symbol, Text>("symbol", D),
        member<&W::requested_quantity, Integer>("requestedQuantity", D),
        member<&W::offer_quantity, Integer>("offerQuantity", D),
        member<&W::filled_quantity, Integer>("filledQuantity", D),
        member<&W::offer_price, Float>("offerPrice", D),
        member<&W::fill_price, Float>("fillPrice", D),
        member<&W::total_price, Float>("totalPrice", D),
        member<&W::provider, Text>("provider", D),
        member<&W::expires_in, Integer>("expiresIn", D),
        member<&W::reject_reason, Text>("rejectReason"),
    };
};

template <>
struct RecordSchema<ShortLocateUpdateBody> {
    using B = ShortLocateUpdateBody;
    static constexpr std::string_view name = "ShortLocateUpdateBody";
    static constexpr bool positional = true;
    static constexpr std::array members{
        member<&B::id, Text>("id"),
        member<&B::request_id, Text>("requestId"),
        member<&B::symbol, Text>("symbol"),
        member<&B::requested_quantity, Integer>("requestedQuantity"),
        member<&B::quantity, Integer>("quantity"),
        member<&B::destination, Text>("destination"),
        member<&B::status, Text>("status"),
        member<&B::available_quantity, Integer>("availableQuantity"),
        member<&B::rate, Float>("rate"),
        member<&B::rate_per_share, Float>("ratePerShare"),
        member<&B::total_cost, Float>("totalCost"),
        member<&B::expires_at, Text>("expiresAt"),
        member<&B::expiration_time, Integer>("expirationTime"),
        member<&B::created_time, Integer>("createdTime"),
        member<&B::message, Text>("message"),
    };
};

template <>
struct RecordSchema<DefaultRoutesBody> {
    static constexpr std::string_view name = "DefaultRoutesBody";
    static constexpr bool positional = true;
    static constexpr std::array members{
        member<&DefaultRoutesBody::default_routes, MapOf<MapOf<Text>>>("defaultRoutes", Presence::Required),
    };
};

template <>
struct RecordSchema<UserSettingsBody> {
    static constexpr std::string_view name = "UserSettingsBody";
    static constexpr bool positional = true;
    static constexpr std::array members{
        member<&UserSettingsBody::settings, MapOf<Text>>("settings", Presence::Required),
    };
};

}  // namespace detail

QUENNET_DEFINE_RECORD_READERS(dxtrade::AccountsBody)
QUENNET_DEFINE_RECORD_READERS(dxtrade::AccountMetricsBody)
QUENNET_DEFINE_RECORD_READERS(dxtrade::QuoteWire)
QUENNET_DEFINE_RECORD_READERS(dxtrade::TradeWire)
QUENNET_DEFINE_RECORD_READERS(dxtrade::SummaryWire)
QUENNET_DEFINE_RECORD_READERS(dxtrade::ShortLocateDestinationsBody)
QUENNET_DEFINE_RECORD_READERS(dxtrade::ShortLocateOrderWire)
QUENNET_DEFINE_RECORD_READERS(dxtrade::ShortLocateUpdateBody)
QUENNET_DEFINE_RECORD_READERS(dxtrade::DefaultRoutesBody)
QUENNET_DEFINE_RECORD_READERS(dxtrade::UserSettingsBody)

namespace dxtrade {
namespace {

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

std::string format_stream_time(std::int64_t millis) {
    const std::int64_t seconds = millis / 1000;
    const std::int64_t days = floor_div(seconds, 86400);
    const std::int64_t second_of_day = seconds - days * 86400;
    // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
    const std::int64_t z = days + 719468;
    const std::int64_t era = floor_div(z, 146097);
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    if (year < -262143 || year > 262142) return {};
    if (year >= 0 && year <= 9999) {
        // The common case, written directly: "YYYY-MM-DDTHH:MM:SSZ".
        char text[20];
        auto two = [&text](std::size_t at, std::int64_t v) {
            text[at] = static_cast<char>('0' + v / 10);
            text[at + 1] = static_cast<char>('0' + v % 10);
        };
        two(0, year / 100);
        two(2, year % 100);
        text[4] = '-';
        two(5, month);
        text[7] = '-';
        two(8, day);
        text[10] = 'T';
        two(11, second_of_day / 3600);
        text[13] = ':';
        two(14, second_of_day / 60 % 60);
        text[16] = ':';
        two(17, second_of_day % 60);
        text[19] = 'Z';
        return std::string(text, sizeof text);
    }
    const std::string year_text =
        (year >= 0 && year <= 9999) ? fmt::format("{:04}", year) : fmt::format("{:+05}", year);
    return fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year_text, month, day, second_of_day / 3600,
                       second_of_day / 60 % 60, second_of_day % 60);
}

std::string format_now() {
    const auto now = std::chrono::system_clock::now();
    return format_stream_time(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
}

ShortLocateStatus status_from_order_state(std::string_view state) {
    if (state == "PRICE_INQUIRED") return ShortLocateStatus::Pending;
    if (state == "LOCATE_OFFER_RECEIVED") return ShortLocateStatus::Quoted;
    if (state == "LOCATE_OFFER_ACCEPTED" || state == "LOCATE_FILLED") return ShortLocateStatus::Accepted;
    if (state == "REJECTED") return ShortLocateStatus::Failed;
    if (state == "EXPIRED") return ShortLocateStatus::Expired;
    return ShortLocateStatus::Pending;
}

ShortLocateStatus status_from_update(const std::optional<std::string>& status) {
    if (!status) return ShortLocateStatus::Pending;
    const std::string_view s = *status;
    if (s == "QUOTED" || s == "OFFER" || s == "AVAILABLE") return ShortLocateStatus::Quoted;
    if (s == "ACCEPTED" || s == "FILLED" || s == "CONFIRMED") return ShortLocateStatus::Accepted;
    if (s == "DECLINED" || s == "REJECTED_BY_USER") return ShortLocateStatus::Declined;
    if (s == "EXPIRED" || s == "TIMEOUT") return ShortLocateStatus::Expired;
    if (s == "FAILED" || s == "REJECTED" || s == "ERROR") return ShortLocateStatus::Failed;
    return ShortLocateStatus::Pending;  // "PENDING", "SUBMITTED", "PROCESSING" and anything else
}

ShortLocateRequest to_request(const ShortLocateOrderWire& wire) {
    ShortLocateRequest r;
    r.id = std::to_string(wire.order_id);
    r.symbol = wire.symbol;
    r.destination = wire.provider;
    r.status = status_from_order_state(wire.state);
    r.created_at = wire.created_time >= 1 ? format_stream_time(wire.created_time) : format_now();
    if (wire.offer_quantity > 0) {
        r.expires_at = wire.expires_in >= 1 ? format_stream_time(wire.expires_in) : std::string();
    }
    r.available_quantity = wire.offer_quantity;
    r.rate_per_share = wire.offer_price;
    r.total_cost = wire.total_price;
    r.requested_quantity = wire.requested_quantity;
    return r;
}

std::optional<ShortLocateRequest> to_request(const ShortLocateUpdateBody& body) {
    ShortLocateRequest r;
    if (body.id) {
        r.id = *body.id;
    } else if (body.request_id) {
        r.id = *body.request_id;
    } else {
        return std::nullopt;
    }
    r.symbol = body.symbol.value_or("");
    r.destination = body.destination.value_or("");
    r.requested_quantity = body.requested_quantity ? *body.requested_quantity : body.quantity.value_or(0);
    if (body.available_quantity || body.rate || body.rate_per_share) {
        r.available_quantity = body.available_quantity.value_or(r.requested_quantity);
        r.rate_per_share = body.rate_per_share ? *body.rate_per_share : body.rate.value_or(0.0);
        r.total_cost = body.total_cost ? *body.total_cost
                                       : static_cast<double>(r.available_quantity) * r.rate_per_share;
        if (body.expires_at) {
            r.expires_at = *body.expires_at;
        } else if (body.expiration_time) {
            r.expires_at = format_stream_time(*body.expiration_time);
        } else {
            r.expires_at = std::string();
        }
    } else {
        // Not a quote: nothing offered yet; a given total is kept.
        r.total_cost = body.total_cost.value_or(0.0);
    }
    r.created_at = body.created_time ? format_stream_time(*body.created_time) : format_now();
    r.status = status_from_update(body.status);
    return r;
}

Account to_account(DxTradeAccount wire) {
    Account a;
    a.id = std::move(wire.id);
    a.account_code = std::move(wire.account_code);
    a.cash_type = std::move(wire.cash_type);
    a.trade_asset_types = std::move(wire.trade_asset_types);
    a.currency = std::move(wire.currency);
    a.paper_money = wire.paper_money;
    return a;
}

}  // namespace dxtrade
}  // namespace quennet
