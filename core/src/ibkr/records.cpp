#include "ibkr/records.hpp"

#include "tws/protocol.hpp"

#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ibkr/mapping.hpp"

namespace quennet::ibkr {

Account account_record(std::string_view code) {
    Account account;
    account.id = std::string(code);
    account.account_code = std::string(code);
    account.currency = "USD";
    account.paper_money = code.starts_with("DU");
    return account;
}

bool keep_position(const tws::Position& position, std::string_view account) {
    return position.account == account && position.position.value() != 0.0;
}

Position position_record(const tws::Position& position) {
    const double size = position.position.value();
    Position out;
    out.uid = fmt::format("{}-{}", position.account, position.contract.con_id);
    out.account_id = position.account;
    out.symbol = position.contract.symbol;
    out.position_key = PositionKey{.instrument_id = std::to_string(position.contract.con_id),
                                   .position_code = position.contract.symbol};
    out.quantity = size;
    out.cost = std::abs(size) * position.avg_cost;
    out.cost_basis = position.avg_cost;
    return out;
}

namespace {

// What a record takes from the order as it was sent and from its contract.
Order sent_order_fields(const tws::Order& order, const tws::Contract& contract) {
    const std::string tif = map_time_in_force(order.tif);
    Order out;
    out.account = order.account;
    out.instrument = contract.symbol;
    out.type = map_order_type(order.order_type);
    out.side = order.action == "BUY" ? "BUY" : "SELL";
    out.tif = tif;
    out.time_in_force = tif;
    out.quantity = order.total_quantity.value();
    out.limit_price = order.lmt_price;
    // The aux price is the trigger of the stop types; other types use it otherwise, or not at all.
    if (order.order_type == "STP" || order.order_type == "STP LMT") out.detail.value.stop_price = order.aux_price;
    if (!order.order_ref.empty()) out.detail.value.order_ref = order.order_ref;
    return out;
}

}  // namespace

Order order_record(const tws::OpenOrder& open_order, const tws::OrderStatus* status) {
    Order out = sent_order_fields(open_order.order, open_order.contract);
    const std::string id = std::to_string(open_order.order_id);
    out.order_id = id;
    out.order_chain_id = id;
    out.status = map_order_status(status != nullptr ? status->status : open_order.state.status);
    if (status != nullptr) {
        out.filled_quantity = status->filled.value();
        out.remaining_quantity = status->remaining.value();
        if (status->avg_fill_price > 0.0) out.average_price = status->avg_fill_price;
        apply_later_status(out, *status);
    }
    return out;
}

Order completed_order_record(const tws::CompletedOrder& completed) {
    Order out = sent_order_fields(completed.order, completed.contract);
    out.status = map_order_status(completed.status);
    out.filled_quantity = completed.filled_quantity.value();
    return out;
}

void apply_later_status(Order& order, const tws::OrderStatus& status) {
    OrderDetail& detail = order.detail.value;
    detail.filled_quantity = status.filled.value();
    detail.remaining_quantity = status.remaining.value();
    detail.average_price.reset();
    if (status.avg_fill_price > 0.0) detail.average_price = status.avg_fill_price;
}

bool is_order_refusal(const tws::Notice& notice) {
    return notice.id >= 0 && !notice.is_warning() && notice.code != tws::protocol::kCodeOrderCancelled;
}

std::optional<Order> OrderBook::on_status(tws::OrderStatus status) {
    const int id = status.order_id;
    const auto& stored = statuses_.insert_or_assign(id, std::move(status)).first->second;
    auto open = open_orders_.find(id);
    if (open == open_orders_.end()) return std::nullopt;
    return order_record(open->second, &stored);
}

Order OrderBook::on_open_order(tws::OpenOrder open_order) {
    const int id = open_order.order_id;
    const auto& stored = open_orders_.insert_or_assign(id, std::move(open_order)).first->second;
    auto status = statuses_.find(id);
    return order_record(stored, status == statuses_.end() ? nullptr : &status->second);
}

const std::vector<std::string>& summary_tags() {
    static const std::vector<std::string> tags = {
        "AccountType",         "NetLiquidation",          "TotalCashValue",          "SettledCash",
        "AccruedCash",         "BuyingPower",             "EquityWithLoanValue",     "PreviousEquityWithLoanValue",
        "GrossPositionValue",  "RegTEquity",              "RegTMargin",              "SMA",
        "InitMarginReq",       "MaintMarginReq",          "AvailableFunds",          "ExcessLiquidity",
        "Cushion",             "FullInitMarginReq",       "FullMaintMarginReq",      "FullAvailableFunds",
        "FullExcessLiquidity", "LookAheadNextChange",     "LookAheadInitMarginReq",  "LookAheadMaintMarginReq",
        "LookAheadAvailableFunds", "LookAheadExcessLiquidity", "HighestSeverity",    "DayTradesRemaining",
        "Leverage",            "$LEDGER:ALL",
    };
    return tags;
}

void SummaryValues::add(const tws::AccountSummaryRow& row) {
    if (row.account != account_) return;
    if (auto number = parse_summary_value(row.value)) values_[row.tag] = *number;
}

std::optional<double> SummaryValues::value(std::string_view tag) const {
    auto it = values_.find(std::string(tag));
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

std::optional<AccountMetrics> SummaryValues::metrics() const {
    if (values_.empty()) return std::nullopt;
    AccountMetrics m;
    m.available_funds = value("AvailableFunds");
    m.open_pl = value("UnrealizedPnL");
    m.equity = value("EquityWithLoanValue");
    m.initial_margin = value("InitMarginReq");
    m.maintenance_margin = value("MaintMarginReq");
    m.net_liquidation = value("NetLiquidation");
    m.cash_without_loan = value("TotalCashValue");
    m.stock_buying_power = value("BuyingPower");
    m.day_closed_pl = value("RealizedPnL");
    return m;
}

AccountMetrics pnl_metrics(const std::optional<AccountMetrics>& summary, const tws::PnL& update) {
    AccountMetrics m = summary.value_or(AccountMetrics{});
    m.open_pl = update.unrealized_pnl;
    m.day_closed_pl = update.realized_pnl.value_or(0.0);
    m.day_closed_pl_unsent.value = !update.realized_pnl.has_value();
    m.day_net_pl = update.daily_pnl;
    m.settled_funds.reset();
    m.day_open_pl.reset();
    return m;
}

SymbolMatch symbol_match(const tws::ContractDescription& description) {
    const tws::Contract& c = description.contract;
    SymbolMatch match;
    match.id = std::to_string(c.con_id);
    match.symbol = c.symbol;
    if (!c.description.empty()) match.description = c.description;
    match.instrument_type = security_type_name(c.sec_type);
    return match;
}

Instrument instrument_record(const tws::ContractDetails& details) {
    const tws::Contract& c = details.contract;
    Instrument out;
    out.id = std::to_string(c.con_id);
    out.symbol = c.symbol;
    out.description = c.description.empty() ? details.long_name : c.description;
    out.type = security_type_name(c.sec_type);
    out.currency = c.currency;
    if (details.min_tick > 0.0) out.price_increment = details.min_tick;
    out.multiplier = parse_summary_value(c.multiplier);
    if (!details.trading_hours.empty()) out.trading_hours = fmt::format("{}", fmt::join(details.trading_hours, "; "));
    return out;
}

}  // namespace quennet::ibkr
