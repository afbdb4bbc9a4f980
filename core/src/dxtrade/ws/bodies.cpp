#include "dxtrade/ws/bodies.hpp"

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

template <>
struct RecordSchema<QuoteWire> {
    static constexpr std::string_view name = "QuoteWire";
    static constexpr bool positional = true;
    static constexpr std::array members{
        member<&QuoteWire::symbol, Text>("symbol"),
        member<&QuoteWire::bid, Float>("bid"),
        member<&QuoteWire::ask, Float>("ask"),
        member<&QuoteWire::mark_price, Float>("markPrice"),
        member<&QuoteWire::date, Integer>("date"),
    };
};

template <>
struct RecordSchema<TradeWire> {
    static constexpr std::string_view name = "TradeWire";
    static constexpr bool positional = true;
    static constexpr std::array members{
        member<&TradeWire::symbol, Text>("symbol"),
        member<&TradeWire::last, Float>("last"),
        member<&TradeWire::volume, Integer>("volume"),
        member<&TradeWire::quantity, Integer>("quantity"),
        member<&TradeWire::time, Integer>("time"),
        member<&TradeWire::last_direction, Integer>("lastDirection"),
    };
};

template <>
struct RecordSchema<SummaryWire> {
    static constexpr std::string_view name = "SummaryWire";
    static constexpr bool positional = true;
    static constexpr std::array members{
        member<&SummaryWire::symbol, Text>("symbol"),
        member<&SummaryWire::day_high, Float>("dayHigh"),
        member<&SummaryWire::day_low, Float>("dayLow"),
        member<&SummaryWire::day_open, Float>("dayOpen"),
        member<&SummaryWire::day_close_price, Float>("dayClosePrice"),
        member<&SummaryWire::prev_day_close, Float>("prevDayClose"),
        member<&SummaryWire::open_interest, Integer>("openInterest"),
        member<&SummaryWire::quantity, Integer>("quantity"),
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

}  // namespace quennet
