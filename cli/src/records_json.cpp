#include "records_json.hpp"

#include <chrono>

#include <fmt/format.h>

namespace quennet::cli {
namespace {

template <class T>
ojson value_or_null(const std::optional<T>& value) {
    if (!value) return nullptr;
    return ojson(*value);
}

ojson time_or_null(const std::optional<std::int64_t>& ms) {
    if (!ms) return nullptr;
    return iso_time(*ms);
}

// A free JSON value a record keeps as it came (its members sorted, as the record holds them).
ojson free_value(const std::optional<nlohmann::json>& value) {
    if (!value) return nullptr;
    return ojson::parse(value->dump());
}

template <class T>
ojson list_of(const std::vector<T>& items) {
    ojson list = ojson::array();
    for (const auto& item : items) list.push_back(to_json(item));
    return list;
}

}  // namespace

std::string iso_time(std::int64_t ms) {
    using namespace std::chrono;
    const sys_time<milliseconds> at{milliseconds{ms}};
    const auto day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss clock{at - day};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock.hours().count(),
                       clock.minutes().count(), clock.seconds().count(), clock.subseconds().count());
}

ojson to_json(const Account& a) {
    ojson j;
    j["id"] = a.id;
    j["account_code"] = value_or_null(a.account_code);
    j["cash_type"] = value_or_null(a.cash_type);
    j["trade_asset_types"] = value_or_null(a.trade_asset_types);
    j["currency"] = value_or_null(a.currency);
    j["paper_money"] = value_or_null(a.paper_money);
    return j;
}

ojson to_json(const AccountMetrics& m) {
    ojson j;
    j["available_funds"] = value_or_null(m.available_funds);
    j["open_pl"] = value_or_null(m.open_pl);
    j["equity"] = value_or_null(m.equity);
    j["initial_margin"] = value_or_null(m.initial_margin);
    j["maintenance_margin"] = value_or_null(m.maintenance_margin);
    j["net_liquidation"] = value_or_null(m.net_liquidation);
    j["cash_without_loan"] = value_or_null(m.cash_without_loan);
    j["stock_buying_power"] = value_or_null(m.stock_buying_power);
    j["settled_funds"] = value_or_null(m.settled_funds);
    j["day_closed_pl"] = value_or_null(m.day_closed_pl);
    j["day_net_pl"] = value_or_null(m.day_net_pl);
    j["day_open_pl"] = value_or_null(m.day_open_pl);
    return j;
}

ojson to_json(const Position& p) {
    ojson j;
    j["uid"] = value_or_null(p.uid);
    j["account_id"] = value_or_null(p.account_id);
    if (p.position_key) {
        j["position_key"] = {{"instrument_id", value_or_null(p.position_key->instrument_id)},
                             {"position_code", value_or_null(p.position_key->position_code)}};
    } else {
        j["position_key"] = nullptr;
    }
    j["symbol"] = value_or_null(p.symbol);
    j["quantity"] = value_or_null(p.quantity);
    j["cost"] = value_or_null(p.cost);
    j["cost_basis"] = value_or_null(p.cost_basis);
    j["open_cost"] = value_or_null(p.open_cost);
    j["margin_rate"] = value_or_null(p.margin_rate);
    j["time"] = time_or_null(p.time);
    j["modified_time"] = time_or_null(p.modified_time);
    j["user_login"] = value_or_null(p.user_login);
    j["take_profit"] = free_value(p.take_profit);
    j["stop_loss"] = free_value(p.stop_loss);
    return j;
}

ojson to_json(const OrderLeg& l) {
    ojson j;
    j["instrument"] = value_or_null(l.instrument);
    j["position_effect"] = value_or_null(l.position_effect);
    j["price"] = value_or_null(l.price);
    j["leg_ratio"] = value_or_null(l.leg_ratio);
    j["quantity"] = value_or_null(l.quantity);
    j["filled_quantity"] = value_or_null(l.filled_quantity);
    j["remaining_quantity"] = value_or_null(l.remaining_quantity);
    j["average_price"] = value_or_null(l.average_price);
    return j;
}

ojson to_json(const Order& o) {
    ojson j;
    j["account"] = value_or_null(o.account);
    j["order_id"] = value_or_null(o.order_id);
    j["order_code"] = value_or_null(o.order_code);
    j["version"] = value_or_null(o.version);
    j["client_order_id"] = value_or_null(o.client_order_id);
    j["action_code"] = value_or_null(o.action_code);
    j["leg_count"] = value_or_null(o.leg_count);
    j["type"] = value_or_null(o.type);
    j["instrument"] = value_or_null(o.instrument);
    j["status"] = value_or_null(o.status);
    j["final_status"] = value_or_null(o.final_status);
    j["side"] = value_or_null(o.side);
    j["tif"] = value_or_null(o.tif);
    j["legs"] = o.legs ? list_of(*o.legs) : ojson(nullptr);
    j["issue_time"] = value_or_null(o.issue_time);
    j["transaction_time"] = value_or_null(o.transaction_time);
    j["order_chain_id"] = value_or_null(o.order_chain_id);
    j["quantity"] = value_or_null(o.quantity);
    j["limit_price"] = value_or_null(o.limit_price);
    j["average_price"] = value_or_null(o.average_price);
    j["filled_quantity"] = value_or_null(o.filled_quantity);
    j["remaining_quantity"] = value_or_null(o.remaining_quantity);
    j["time_in_force"] = value_or_null(o.time_in_force);
    j["instruments"] = free_value(o.instruments);
    j["created_time"] = time_or_null(o.created_time);
    j["modified_time"] = time_or_null(o.modified_time);
    j["last_fill_time"] = time_or_null(o.last_fill_time);
    return j;
}

ojson to_json(const Instrument& i) {
    ojson j;
    j["id"] = value_or_null(i.id);
    j["symbol"] = value_or_null(i.symbol);
    j["description"] = value_or_null(i.description);
    j["type"] = value_or_null(i.type);
    j["subtype"] = value_or_null(i.subtype);
    j["currency"] = value_or_null(i.currency);
    j["currency_precision"] = value_or_null(i.currency_precision);
    j["precision"] = value_or_null(i.precision);
    j["pips_size"] = value_or_null(i.pips_size);
    j["quantity_increment"] = value_or_null(i.quantity_increment);
    j["quantity_precision"] = value_or_null(i.quantity_precision);
    j["price_increment"] = value_or_null(i.price_increment);
    j["lot_size"] = value_or_null(i.lot_size);
    j["multiplier"] = value_or_null(i.multiplier);
    j["open"] = value_or_null(i.open);
    j["trading_hours"] = value_or_null(i.trading_hours);
    if (i.additional_fields) {
        ojson fields = ojson::object();
        for (const auto& [key, value] : *i.additional_fields) fields[key] = ojson::parse(value.dump());
        j["additional_fields"] = std::move(fields);
    } else {
        j["additional_fields"] = nullptr;
    }
    return j;
}

ojson to_json(const SymbolMatch& m) {
    ojson j;
    j["symbol"] = value_or_null(m.symbol);
    j["description"] = value_or_null(m.description);
    j["instrument_type"] = value_or_null(m.instrument_type);
    j["id"] = value_or_null(m.id);
    return j;
}

ojson to_json(const Quote& q) {
    ojson j;
    j["symbol"] = q.symbol;
    j["bid"] = value_or_null(q.bid);
    j["ask"] = value_or_null(q.ask);
    j["last"] = value_or_null(q.last);
    j["time"] = time_or_null(q.time);
    return j;
}

ojson to_json(const ReadFailure& f) { return {{"read", f.read}, {"reason", f.reason}}; }

ojson document_head(const char* command) { return {{"schema_version", kSchemaVersion}, {"command", command}}; }

ojson status_document(const AccountState& state) {
    ojson doc = document_head("status");
    doc["account"] = state.current_account ? to_json(*state.current_account) : ojson(nullptr);
    doc["metrics"] = state.metrics ? to_json(*state.metrics) : ojson(nullptr);
    doc["position_count"] = state.positions.size();
    doc["order_count"] = state.orders.size();
    return doc;
}

ojson positions_document(const AccountState& state) {
    ojson doc = document_head("positions");
    doc["account_id"] = state.current_account ? ojson(state.current_account->id) : ojson(nullptr);
    doc["positions"] = list_of(state.positions);
    return doc;
}

ojson orders_document(const AccountState& state) {
    ojson doc = document_head("orders");
    doc["account_id"] = state.current_account ? ojson(state.current_account->id) : ojson(nullptr);
    doc["orders"] = list_of(state.orders);
    return doc;
}

ojson accounts_document(const AccountState& state) {
    ojson doc = document_head("accounts");
    doc["current_account_id"] = state.current_account ? ojson(state.current_account->id) : ojson(nullptr);
    doc["accounts"] = list_of(state.accounts);
    return doc;
}

}  // namespace quennet::cli
