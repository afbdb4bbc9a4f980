#include "tws_scenario.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

namespace quennet::sim {
namespace {

using nlohmann::json;

template <class T>
void get(const json& j, const char* key, T& out) {
    if (auto it = j.find(key); it != j.end() && !it->is_null()) out = it->get<T>();
}

void get_opt(const json& j, const char* key, std::optional<double>& out) {
    if (auto it = j.find(key); it != j.end() && !it->is_null()) out = it->get<double>();
}

// Decimal quantities may be written as JSON numbers or as text.
void get_decimal(const json& j, const char* key, std::string& out) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return;
    if (it->is_string()) {
        out = it->get<std::string>();
    } else if (it->is_number_integer()) {
        out = std::to_string(it->get<long long>());
    } else {
        out = it->dump();
    }
}

TwsPosition read_position(const json& j) {
    TwsPosition p;
    get(j, "account", p.account);
    get(j, "con_id", p.con_id);
    get(j, "symbol", p.symbol);
    get(j, "sec_type", p.sec_type);
    get(j, "exchange", p.exchange);
    get(j, "currency", p.currency);
    get(j, "local_symbol", p.local_symbol);
    get(j, "trading_class", p.trading_class);
    get_decimal(j, "position", p.position);
    get(j, "avg_cost", p.avg_cost);
    if (p.local_symbol.empty()) p.local_symbol = p.symbol;
    return p;
}

TwsMarketData read_market_data(const json& j) {
    TwsMarketData m;
    get(j, "symbol", m.symbol);
    get(j, "bid", m.bid);
    get(j, "ask", m.ask);
    get(j, "last", m.last);
    get_decimal(j, "bid_size", m.bid_size);
    get_decimal(j, "ask_size", m.ask_size);
    get_decimal(j, "last_size", m.last_size);
    get(j, "ticks_per_second", m.ticks_per_second);
    get(j, "ticks", m.ticks);
    std::string permission = "live";
    get(j, "permission", permission);
    if (permission == "live") {
        m.permission = TwsPermission::Live;
    } else if (permission == "delayed") {
        m.permission = TwsPermission::Delayed;
    } else if (permission == "none") {
        m.permission = TwsPermission::None;
    } else {
        throw std::invalid_argument(fmt::format("unknown market data permission '{}'", permission));
    }
    if (m.symbol.empty()) throw std::invalid_argument("a market_data entry has no symbol");
    if (!(m.ticks_per_second >= 0)) throw std::invalid_argument("ticks_per_second must not be negative");
    return m;
}

TwsOrder read_order(const json& j) {
    TwsOrder o;
    get(j, "order_id", o.order_id);
    get(j, "account", o.account);
    get(j, "con_id", o.con_id);
    get(j, "symbol", o.symbol);
    get(j, "sec_type", o.sec_type);
    get(j, "exchange", o.exchange);
    get(j, "primary_exchange", o.primary_exchange);
    get(j, "currency", o.currency);
    get(j, "local_symbol", o.local_symbol);
    get(j, "trading_class", o.trading_class);
    get(j, "action", o.action);
    get_decimal(j, "quantity", o.quantity);
    get(j, "order_type", o.order_type);
    get_opt(j, "lmt_price", o.lmt_price);
    get_opt(j, "aux_price", o.aux_price);
    get(j, "tif", o.tif);
    get(j, "order_ref", o.order_ref);
    get(j, "client_id", o.client_id);
    get(j, "perm_id", o.perm_id);
    get(j, "parent_id", o.parent_id);
    get(j, "outside_rth", o.outside_rth);
    get(j, "status", o.status);
    get_decimal(j, "filled", o.filled);
    get_decimal(j, "remaining", o.remaining);
    get(j, "avg_fill_price", o.avg_fill_price);
    get(j, "last_fill_price", o.last_fill_price);
    get(j, "completed_time", o.completed_time);
    get(j, "completed_status", o.completed_status);
    if (o.local_symbol.empty()) o.local_symbol = o.symbol;
    return o;
}

TwsContract read_contract(const json& j) {
    TwsContract c;
    get(j, "con_id", c.con_id);
    get(j, "symbol", c.symbol);
    get(j, "sec_type", c.sec_type);
    get(j, "last_trade_date_or_contract_month", c.last_trade_date_or_contract_month);
    get(j, "strike", c.strike);
    get(j, "right", c.right);
    get(j, "exchange", c.exchange);
    get(j, "currency", c.currency);
    get(j, "local_symbol", c.local_symbol);
    get(j, "market_name", c.market_name);
    get(j, "trading_class", c.trading_class);
    get(j, "min_tick", c.min_tick);
    get(j, "multiplier", c.multiplier);
    get(j, "order_types", c.order_types);
    get(j, "valid_exchanges", c.valid_exchanges);
    get(j, "long_name", c.long_name);
    get(j, "primary_exchange", c.primary_exchange);
    get(j, "industry", c.industry);
    get(j, "category", c.category);
    get(j, "subcategory", c.subcategory);
    get(j, "time_zone_id", c.time_zone_id);
    get(j, "trading_hours", c.trading_hours);
    get(j, "liquid_hours", c.liquid_hours);
    if (auto it = j.find("sec_ids"); it != j.end() && it->is_object()) {
        for (auto& [k, v] : it->items()) c.sec_ids.emplace_back(k, v.get<std::string>());
    }
    get(j, "market_rule_ids", c.market_rule_ids);
    get(j, "stock_type", c.stock_type);
    get_decimal(j, "min_size", c.min_size);
    get_decimal(j, "size_increment", c.size_increment);
    get_decimal(j, "suggested_size_increment", c.suggested_size_increment);
    if (c.local_symbol.empty()) c.local_symbol = c.symbol;
    return c;
}

TwsStepAction read_step_action(const std::string& name) {
    static const std::pair<const char*, TwsStepAction> names[] = {
        {"reset", TwsStepAction::Reset},   {"close", TwsStepAction::Close},     {"error", TwsStepAction::Error},
        {"notice", TwsStepAction::Notice}, {"garbage", TwsStepAction::Garbage}, {"silent", TwsStepAction::Silent},
    };
    for (const auto& [text, action] : names) {
        if (name == text) return action;
    }
    throw std::invalid_argument(fmt::format("unknown step fault action '{}'", name));
}

void read_faults(const json& j, TwsFaults& f) {
    get(j, "reject_client_ids", f.reject_client_ids);
    get(j, "reset_managed_accounts", f.reset_managed_accounts);
    if (auto it = j.find("close_after_messages"); it != j.end() && !it->is_null()) f.close_after_messages = it->get<int>();
    get(j, "silent_after_accept", f.silent_after_accept);
    get(j, "silent_after_handshake", f.silent_after_handshake);
    get(j, "silent_requests", f.silent_requests);
    get(j, "split_writes", f.split_writes);
    get(j, "silent", f.silent);
    get(j, "account_summary_end_twice", f.account_summary_end_twice);
    if (auto it = j.find("notices_after_connect"); it != j.end()) {
        for (const auto& n : *it) {
            TwsNotice notice;
            get(n, "id", notice.id);
            get(n, "code", notice.code);
            get(n, "text", notice.text);
            f.notices_after_connect.push_back(notice);
        }
    }
    if (auto it = j.find("raw_after_connect"); it != j.end()) {
        for (const auto& r : *it) {
            TwsRawFrame raw;
            get(r, "text", raw.text);
            if (auto d = r.find("declared_length"); d != r.end() && !d->is_null()) raw.declared_length = d->get<std::uint32_t>();
            f.raw_after_connect.push_back(raw);
        }
    }
    if (auto it = j.find("steps"); it != j.end()) {
        for (const auto& st : *it) {
            TwsStepFault step;
            get(st, "message_id", step.message_id);
            std::string action = "reset";
            get(st, "action", action);
            step.action = read_step_action(action);
            get(st, "after_messages", step.after_messages);
            get(st, "code", step.code);
            get(st, "text", step.text);
            if (auto id = st.find("id"); id != st.end() && !id->is_null()) step.id = id->get<int>();
            get(st, "times", step.times);
            f.steps.push_back(step);
        }
    }
}

void generate(const json& g, TwsScenario& s) {
    int positions = g.value("positions", 0);
    int orders = g.value("orders", 0);
    std::string account = g.value("account", s.accounts.empty() ? std::string("DU111111") : s.accounts.front());
    for (int i = 0; i < positions; ++i) {
        TwsPosition p;
        p.account = account;
        p.con_id = 500000 + i;
        p.symbol = fmt::format("SYM{:04}", i);
        p.local_symbol = p.symbol;
        p.exchange = "NASDAQ";
        p.trading_class = "NMS";
        p.position = std::to_string((i % 7 == 0 ? -1 : 1) * (10 + i % 90));
        p.avg_cost = 10.0 + (i % 1000) * 0.25;
        s.positions.push_back(std::move(p));
    }
    for (int i = 0; i < orders; ++i) {
        TwsOrder o;
        o.order_id = 100000 + i;
        o.account = account;
        o.con_id = 600000 + i;
        o.symbol = fmt::format("ORD{:04}", i);
        o.local_symbol = o.symbol;
        o.trading_class = "NMS";
        o.action = i % 2 == 0 ? "BUY" : "SELL";
        o.quantity = std::to_string(1 + i % 50);
        o.order_type = i % 3 == 0 ? "MKT" : "LMT";
        if (o.order_type == "LMT") o.lmt_price = 20.0 + (i % 400) * 0.5;
        o.tif = i % 5 == 0 ? "GTC" : "DAY";
        o.perm_id = 1800000000LL + i;
        o.status = i % 4 == 0 ? "PreSubmitted" : "Submitted";
        s.orders.push_back(std::move(o));
    }
}

}  // namespace

std::expected<TwsScenario, std::string> TwsScenario::from_json(const json& doc) {
    if (!doc.is_object()) return std::unexpected("a TWS scenario must be a JSON object");
    TwsScenario s;
    try {
        get(doc, "server_version", s.server_version);
        if (auto it = doc.find("force_version"); it != doc.end() && !it->is_null()) s.force_version = it->get<int>();
        get(doc, "connection_time", s.connection_time);
        get(doc, "accounts", s.accounts);
        get(doc, "next_valid_id", s.next_valid_id);
        get(doc, "farm_notices", s.farm_notices);
        if (auto it = doc.find("positions"); it != doc.end()) {
            for (const auto& p : *it) s.positions.push_back(read_position(p));
        }
        if (auto it = doc.find("orders"); it != doc.end()) {
            for (const auto& o : *it) s.orders.push_back(read_order(o));
        }
        if (auto it = doc.find("account_summary"); it != doc.end()) {
            for (const auto& r : *it) {
                TwsSummaryRow row;
                get(r, "account", row.account);
                get(r, "tag", row.tag);
                get(r, "value", row.value);
                get(r, "currency", row.currency);
                s.account_summary.push_back(row);
            }
        }
        if (auto it = doc.find("pnl"); it != doc.end()) {
            get(*it, "interval_ms", s.pnl_interval_ms);
            if (auto u = it->find("updates"); u != it->end()) {
                for (const auto& x : *u) {
                    TwsPnl p;
                    get(x, "account", p.account);
                    get_opt(x, "daily", p.daily);
                    get_opt(x, "unrealized", p.unrealized);
                    get_opt(x, "realized", p.realized);
                    s.pnl.push_back(p);
                }
            }
        }
        if (auto it = doc.find("symbols"); it != doc.end()) {
            for (const auto& x : *it) {
                TwsSymbol sym;
                get(x, "con_id", sym.con_id);
                get(x, "symbol", sym.symbol);
                get(x, "sec_type", sym.sec_type);
                get(x, "primary_exchange", sym.primary_exchange);
                get(x, "currency", sym.currency);
                get(x, "derivative_sec_types", sym.derivative_sec_types);
                get(x, "description", sym.description);
                get(x, "issuer_id", sym.issuer_id);
                s.symbols.push_back(sym);
            }
        }
        if (auto it = doc.find("contracts"); it != doc.end()) {
            for (const auto& c : *it) s.contracts.push_back(read_contract(c));
        }
        if (auto it = doc.find("market_data"); it != doc.end()) {
            for (const auto& x : *it) s.market_data.push_back(read_market_data(x));
        }
        if (auto it = doc.find("place_order"); it != doc.end()) {
            get(*it, "fill", s.fill_orders);
            get(*it, "reject_symbols", s.reject_symbols);
        }
        get_opt(doc, "buying_power", s.buying_power);
        get(doc, "market_open", s.market_open);
        get(doc, "unknown_symbols_rejected", s.unknown_symbols_rejected);
        if (auto it = doc.find("faults"); it != doc.end()) read_faults(*it, s.faults);
        if (auto it = doc.find("generate"); it != doc.end()) generate(*it, s);
    } catch (const json::exception& e) {
        return std::unexpected(fmt::format("bad TWS scenario: {}", e.what()));
    } catch (const std::invalid_argument& e) {
        return std::unexpected(fmt::format("bad TWS scenario: {}", e.what()));
    }
    return s;
}

std::expected<TwsScenario, std::string> TwsScenario::from_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) return std::unexpected(fmt::format("cannot read scenario file {}", path.string()));
    std::stringstream text;
    text << in.rdbuf();
    try {
        return from_json(json::parse(text.str()));
    } catch (const json::exception& e) {
        return std::unexpected(fmt::format("bad TWS scenario {}: {}", path.string(), e.what()));
    }
}

}  // namespace quennet::sim
