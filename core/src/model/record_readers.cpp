// Member tables of the trading records: JSON key, value kind; every member is optional. Order and
// OrderLeg take theirs from the lists in order_fields.hpp, which the order writer shares.

#include "model/account_metrics.hpp"
#include "model/instrument.hpp"
#include "model/json_reader.hpp"
#include "model/order_fields.hpp"
#include "model/position.hpp"

namespace quennet {

namespace detail {

template <>
struct RecordSchema<OrderLeg> {
    static constexpr std::string_view name = "OrderLeg";
    static constexpr bool positional = false;
    static constexpr std::array members = member_table(order_leg_fields);
};

}  // namespace detail

QUENNET_DEFINE_RECORD_READERS(OrderLeg)

namespace detail {

template <>
struct RecordSchema<Order> {
    static constexpr std::string_view name = "Order";
    static constexpr bool positional = false;
    static constexpr std::array members = member_table(std::tuple_cat(order_written_fields, order_read_only_fields));
};

template <>
struct RecordSchema<PositionKey> {
    static constexpr std::string_view name = "PositionKey";
    static constexpr bool positional = false;
    static constexpr std::array members{
        member<&PositionKey::instrument_id, LenientText>("instrumentId"),
        member<&PositionKey::position_code, Text>("positionCode"),
    };
};

}  // namespace detail

QUENNET_DEFINE_RECORD_READERS(Order)
QUENNET_DEFINE_RECORD_READERS(PositionKey)

namespace detail {

template <>
struct RecordSchema<Position> {
    static constexpr std::string_view name = "Position";
    static constexpr bool positional = false;
    static constexpr std::array members{
        member<&Position::uid, Text>("uid"),
        member<&Position::account_id, Text>("accountId"),
        member<&Position::position_key, Nested>("positionKey"),
        member<&Position::quantity, Float>("quantity"),
        member<&Position::cost, Float>("cost"),
        member<&Position::cost_basis, Float>("costBasis"),
        member<&Position::open_cost, Float>("openCost"),
        member<&Position::margin_rate, Float>("marginRate"),
        member<&Position::time, Integer>("time"),
        member<&Position::modified_time, Integer>("modifiedTime"),
        member<&Position::user_login, Text>("userLogin"),
        member<&Position::take_profit, Any>("takeProfit"),
        member<&Position::stop_loss, Any>("stopLoss"),
        member<&Position::symbol, Text>("symbol"),
    };
};

template <>
struct RecordSchema<Instrument> {
    static constexpr std::string_view name = "Instrument";
    static constexpr bool positional = false;
    static constexpr std::array members{
        member<&Instrument::id, LenientText>("id"),
        member<&Instrument::symbol, Text>("symbol"),
        member<&Instrument::description, Text>("description"),
        member<&Instrument::type, Text>("type"),
        member<&Instrument::subtype, Text>("subtype"),
        member<&Instrument::currency, Text>("currency"),
        member<&Instrument::currency_precision, Int32>("currencyPrecision"),
        member<&Instrument::precision, Int32>("precision"),
        member<&Instrument::pips_size, Float>("pipsSize"),
        member<&Instrument::quantity_increment, Float>("quantityIncrement"),
        member<&Instrument::quantity_precision, Int32>("quantityPrecision"),
        member<&Instrument::price_increment, Float>("priceIncrement"),
        member<&Instrument::lot_size, Float>("lotSize"),
        member<&Instrument::multiplier, Float>("multiplier"),
        member<&Instrument::open, Flag>("open"),
        member<&Instrument::trading_hours, Text>("tradingHours"),
        member<&Instrument::additional_fields, MapOf<Any>>("additionalFields"),
    };
};

template <>
struct RecordSchema<AccountMetrics> {
    static constexpr std::string_view name = "AccountMetrics";
    static constexpr bool positional = false;
    static constexpr std::array members{
        member<&AccountMetrics::available_funds, Float>("availableFunds"),
        member<&AccountMetrics::open_pl, Float>("openPl"),
        member<&AccountMetrics::equity, Float>("equity"),
        member<&AccountMetrics::initial_margin, Float>("initialMargin"),
        member<&AccountMetrics::maintenance_margin, Float>("maintenanceMargin"),
        member<&AccountMetrics::net_liquidation, Float>("netLiquidation"),
        member<&AccountMetrics::cash_without_loan, Float>("cashWithoutLoan"),
        member<&AccountMetrics::stock_buying_power, Float>("stockBuyingPower"),
        member<&AccountMetrics::settled_funds, Float>("settledFunds"),
        member<&AccountMetrics::day_closed_pl, Float>("dayClosedPl"),
        member<&AccountMetrics::day_net_pl, Float>("dayNetPl"),
        member<&AccountMetrics::day_open_pl, Float>("dayOpenPl"),
    };
};

}  // namespace detail

QUENNET_DEFINE_RECORD_READERS(Position)
QUENNET_DEFINE_RECORD_READERS(Instrument)
QUENNET_DEFINE_RECORD_READERS(AccountMetrics)

}  // namespace quennet
