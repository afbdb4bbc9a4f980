#include "records_json.hpp"

#include <chrono>
#include <string_view>

#include <fmt/format.h>

#include "json_convention.hpp"

namespace quennet::cli {
namespace {

// "2025-03-14T13:31:05.123Z" in `text`; its length.
std::size_t format_iso_time(std::int64_t ms, char (&text)[40]) {
    using namespace std::chrono;
    const sys_time<milliseconds> at{milliseconds{ms}};
    const auto day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss clock{at - day};
    const auto result = fmt::format_to_n(text, sizeof text, "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z",
                                         static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                                         static_cast<unsigned>(date.day()), clock.hours().count(),
                                         clock.minutes().count(), clock.seconds().count(),
                                         clock.subseconds().count());
    return std::min(result.size, sizeof text);
}

void time_member(JsonWriter& json, std::string_view name, const std::optional<std::int64_t>& ms) {
    json.key(name);
    if (!ms) {
        json.value(nullptr);
        return;
    }
    char text[40];
    json.value(std::string_view(text, format_iso_time(*ms, text)));
}

template <class T, class... Context>
void list_member(JsonWriter& json, std::string_view name, const std::vector<T>& items, const Context&... context) {
    json.key(name);
    json.begin_array();
    for (const auto& item : items) write_record(json, item, context...);
    json.end_array();
}

std::optional<std::string> current_id(const AccountState& state) {
    if (!state.current_account) return std::nullopt;
    return state.current_account->id;
}

void current_account_id(JsonWriter& json, std::string_view name, const AccountState& state) {
    json.key(name);
    if (state.current_account) {
        json.value(state.current_account->id);
    } else {
        json.value(nullptr);
    }
}

}  // namespace

std::string iso_time(std::int64_t ms) {
    char text[40];
    return std::string(text, format_iso_time(ms, text));
}

void write_members(JsonWriter& json, const Account& a) {
    json.member("id", a.id);
    json.member("account_code", a.account_code);
    json.member("cash_type", a.cash_type);
    json.member("trade_asset_types", a.trade_asset_types);
    json.member("currency", a.currency);
    json.member("paper_money", a.paper_money);
}

void write_members(JsonWriter& json, const AccountMetrics& m) {
    json.member("available_funds", m.available_funds);
    json.member("open_pl", m.open_pl);
    json.member("equity", m.equity);
    json.member("initial_margin", m.initial_margin);
    json.member("maintenance_margin", m.maintenance_margin);
    json.member("net_liquidation", m.net_liquidation);
    json.member("cash_without_loan", m.cash_without_loan);
    json.member("stock_buying_power", m.stock_buying_power);
    json.member("settled_funds", m.settled_funds);
    json.member("day_closed_pl", sent_day_closed_pl(m));
    json.member("day_net_pl", m.day_net_pl);
    json.member("day_open_pl", m.day_open_pl);
}

void write_members(JsonWriter& json, const Position& p) {
    json.member("uid", p.uid);
    json.member("account_id", p.account_id);
    json.key("position_key");
    if (p.position_key) {
        json.begin_object();
        json.member("instrument_id", p.position_key->instrument_id);
        json.member("position_code", p.position_key->position_code);
        json.end_object();
    } else {
        json.value(nullptr);
    }
    json.member("symbol", p.symbol);
    json.member("quantity", p.quantity);
    json.member("cost", signed_cost(p));
    json.member("cost_basis", p.cost_basis);
    json.member("open_cost", p.open_cost);
    json.member("margin_rate", p.margin_rate);
    time_member(json, "time", p.time);
    time_member(json, "modified_time", p.modified_time);
    json.member("user_login", p.user_login);
    json.member("take_profit", p.take_profit);
    json.member("stop_loss", p.stop_loss);
}

void write_members(JsonWriter& json, const OrderLeg& l) {
    json.member("instrument", l.instrument);
    json.member("position_effect", l.position_effect);
    json.member("price", l.price);
    json.member("leg_ratio", l.leg_ratio);
    json.member("quantity", positive(l.quantity));
    json.member("filled_quantity", positive(l.filled_quantity));
    json.member("remaining_quantity", positive(l.remaining_quantity));
    json.member("average_price", l.average_price);
}

void write_members(JsonWriter& json, const Order& o, const std::optional<std::string>& account) {
    const OrderFigures f = order_figures(o, account);
    json.member("account", o.account);
    json.member("account_id", f.account_id);
    json.member("order_id", o.order_id);
    json.member("order_code", o.order_code);
    json.member("version", o.version);
    json.member("client_order_id", o.client_order_id);
    json.member("action_code", o.action_code);
    json.member("leg_count", o.leg_count);
    json.member("type", o.type);
    json.member("instrument", o.instrument);
    json.member("status", o.status);
    json.member("final_status", o.final_status);
    json.member("side", f.side);
    json.member("tif", o.tif);
    if (o.legs) {
        list_member(json, "legs", *o.legs);
    } else {
        json.member("legs", nullptr);
    }
    json.member("issue_time", o.issue_time);
    json.member("transaction_time", o.transaction_time);
    json.member("order_chain_id", o.order_chain_id);
    json.member("quantity", f.quantity);
    json.member("limit_price", f.limit_price);
    json.member("stop_price", f.stop_price);
    json.member("average_price", f.average_price);
    json.member("filled_quantity", f.filled_quantity);
    json.member("remaining_quantity", f.remaining_quantity);
    json.member("time_in_force", o.time_in_force);
    json.member("instruments", o.instruments);
    time_member(json, "created_time", o.created_time);
    time_member(json, "modified_time", o.modified_time);
    time_member(json, "last_fill_time", o.last_fill_time);
}

void write_members(JsonWriter& json, const Instrument& i) {
    json.member("id", i.id);
    json.member("symbol", i.symbol);
    json.member("description", i.description);
    json.member("type", i.type);
    json.member("subtype", i.subtype);
    json.member("currency", i.currency);
    json.member("currency_precision", i.currency_precision);
    json.member("precision", i.precision);
    json.member("pips_size", i.pips_size);
    json.member("quantity_increment", i.quantity_increment);
    json.member("quantity_precision", i.quantity_precision);
    json.member("price_increment", i.price_increment);
    json.member("lot_size", i.lot_size);
    json.member("multiplier", i.multiplier);
    json.member("open", i.open);
    json.member("trading_hours", i.trading_hours);
    json.key("additional_fields");
    if (i.additional_fields) {
        json.begin_object();
        for (const auto& [key, value] : *i.additional_fields) json.member(key, value);
        json.end_object();
    } else {
        json.value(nullptr);
    }
}

void write_members(JsonWriter& json, const SymbolMatch& m) {
    json.member("symbol", m.symbol);
    json.member("description", m.description);
    json.member("instrument_type", m.instrument_type);
    json.member("id", m.id);
}

void write_members(JsonWriter& json, const Quote& q, bool delayed) {
    json.member("symbol", q.symbol);
    json.member("bid", q.bid);
    json.member("ask", q.ask);
    json.member("last", q.last);
    time_member(json, "time", q.time);
    json.member("delayed", delayed);
}

void write_members(JsonWriter& json, const ReadFailure& f) {
    json.member("read", f.read);
    json.member("reason", f.reason);
}

void document_head(JsonWriter& json, const char* command) {
    json.member("schema_version", kSchemaVersion);
    json.member("command", command);
}

void status_document(JsonWriter& json, const AccountState& state) {
    document_head(json, "status");
    json.key("account");
    if (state.current_account) {
        write_record(json, *state.current_account);
    } else {
        json.value(nullptr);
    }
    json.key("metrics");
    if (state.metrics) {
        write_record(json, *state.metrics);
    } else {
        json.value(nullptr);
    }
    json.member("position_count", state.positions.size());
    json.member("order_count", state.orders.size());
}

void positions_document(JsonWriter& json, const AccountState& state) {
    document_head(json, "positions");
    current_account_id(json, "account_id", state);
    list_member(json, "positions", state.positions);
}

void orders_document(JsonWriter& json, const AccountState& state) {
    document_head(json, "orders");
    current_account_id(json, "account_id", state);
    list_member(json, "orders", state.orders, current_id(state));
}

void accounts_document(JsonWriter& json, const AccountState& state) {
    document_head(json, "accounts");
    current_account_id(json, "current_account_id", state);
    list_member(json, "accounts", state.accounts);
}

}  // namespace quennet::cli
