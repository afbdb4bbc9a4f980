// Reading a DXtrade scenario from its JSON form.

#include "dxtrade_sim.hpp"

#include <fmt/format.h>

#include <fstream>
#include <set>
#include <sstream>

namespace quennet::sim {
namespace {

using nlohmann::json;

// The text form of an id: strings as they are, everything else as compact JSON.
std::string id_text(const json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return {};
    return v.dump();
}

using Check = std::expected<void, std::string>;

Check expect_type(const json& v, json::value_t want, std::string_view what) {
    auto ok = v.type() == want ||
              (want == json::value_t::number_integer && v.is_number_integer());
    if (!ok) return std::unexpected(fmt::format("{}: expected {}, got {}", what,
                                                json(want).type_name(), v.type_name()));
    return {};
}

// Reads {"account": <value of the wanted type>, ...} into a map keyed by account text.
Check read_per_account(const json& doc, std::string_view key, json::value_t want,
                       std::map<std::string, json>& out) {
    auto it = doc.find(key);
    if (it == doc.end()) return {};
    if (auto c = expect_type(*it, json::value_t::object, key); !c) return c;
    for (auto& [account, value] : it->items()) {
        if (auto c = expect_type(value, want, fmt::format("{}.{}", key, account)); !c) return c;
        out[account] = value;
    }
    return {};
}

Check read_value(const json& doc, std::string_view key, json::value_t want, json& out) {
    auto it = doc.find(key);
    if (it == doc.end()) return {};
    if (auto c = expect_type(*it, want, key); !c) return c;
    out = *it;
    return {};
}

Check read_string(const json& obj, std::string_view key, std::string& out, std::string_view where) {
    auto it = obj.find(key);
    if (it == obj.end()) return {};
    if (!it->is_string()) return std::unexpected(fmt::format("{}{}: expected string", where, key));
    out = it->get<std::string>();
    return {};
}

Check read_bool(const json& obj, std::string_view key, bool& out) {
    auto it = obj.find(key);
    if (it == obj.end()) return {};
    if (!it->is_boolean()) return std::unexpected(fmt::format("{}: expected boolean", key));
    out = it->get<bool>();
    return {};
}

const std::set<std::string, std::less<>> known_keys = {
    "description", "credentials", "csrf_token", "accounts", "current_account", "metrics",
    "positions", "orders", "instruments", "user_settings", "default_routes", "short_locate",
    "burst_order", "extra_burst", "push_account_switched", "echo_user_settings", "order_history",
    "history_chunk", "market_data", "push_delay_ms", "buying_power", "market_open", "order_answer_ids"};

std::expected<DxScenario, std::string> read(const json& doc) {
    if (!doc.is_object()) return std::unexpected("scenario: expected a JSON object");
    for (auto& [key, value] : doc.items()) {
        (void)value;
        if (!known_keys.contains(key) && !key.starts_with("_"))
            return std::unexpected(fmt::format("scenario: unknown member \"{}\"", key));
    }
    DxScenario s;
    Check c;
    if (auto it = doc.find("credentials"); it != doc.end()) {
        if (!it->is_object()) return std::unexpected("credentials: expected object");
        if (c = read_string(*it, "username", s.username, "credentials."); !c) return std::unexpected(c.error());
        if (c = read_string(*it, "password", s.password, "credentials."); !c) return std::unexpected(c.error());
    }
    if (c = read_string(doc, "csrf_token", s.csrf_token, ""); !c) return std::unexpected(c.error());
    if (c = read_value(doc, "accounts", json::value_t::array, s.accounts); !c) return std::unexpected(c.error());
    for (auto& a : s.accounts)
        if (!a.is_object() || !a.contains("id"))
            return std::unexpected("accounts: every account must be an object with \"id\"");
    if (auto it = doc.find("current_account"); it != doc.end()) s.current_account = id_text(*it);
    if (c = read_per_account(doc, "metrics", json::value_t::object, s.metrics); !c) return std::unexpected(c.error());
    if (c = read_per_account(doc, "positions", json::value_t::array, s.positions); !c) return std::unexpected(c.error());
    if (c = read_per_account(doc, "orders", json::value_t::array, s.orders); !c) return std::unexpected(c.error());
    if (c = read_value(doc, "instruments", json::value_t::array, s.instruments); !c) return std::unexpected(c.error());
    if (c = read_value(doc, "user_settings", json::value_t::object, s.user_settings); !c) return std::unexpected(c.error());
    if (c = read_value(doc, "default_routes", json::value_t::object, s.default_routes); !c) return std::unexpected(c.error());
    if (auto it = doc.find("short_locate"); it != doc.end()) {
        if (!it->is_object()) return std::unexpected("short_locate: expected object");
        if (c = read_value(*it, "destinations", json::value_t::array, s.short_locate_destinations); !c)
            return std::unexpected("short_locate." + c.error());
        if (c = read_value(*it, "orders", json::value_t::array, s.short_locate_orders); !c)
            return std::unexpected("short_locate." + c.error());
        if (auto rate = it->find("rate"); rate != it->end()) {
            if (!rate->is_number()) return std::unexpected("short_locate.rate: expected number");
            s.short_locate_rate = rate->get<double>();
        }
    }
    if (auto it = doc.find("burst_order"); it != doc.end()) {
        if (!it->is_array()) return std::unexpected("burst_order: expected array of strings");
        s.burst_order.clear();
        for (auto& t : *it) {
            if (!t.is_string()) return std::unexpected("burst_order: expected array of strings");
            s.burst_order.push_back(t.get<std::string>());
        }
    }
    if (auto it = doc.find("extra_burst"); it != doc.end()) {
        if (!it->is_array()) return std::unexpected("extra_burst: expected array of envelopes");
        for (auto& e : *it) {
            if (!e.is_object()) return std::unexpected("extra_burst: expected array of envelopes");
            s.extra_burst.push_back(e);
        }
    }
    if (c = read_bool(doc, "push_account_switched", s.push_account_switched); !c) return std::unexpected(c.error());
    if (c = read_bool(doc, "echo_user_settings", s.echo_user_settings); !c) return std::unexpected(c.error());
    if (c = read_per_account(doc, "order_history", json::value_t::array, s.order_history); !c)
        return std::unexpected(c.error());
    if (c = read_value(doc, "market_data", json::value_t::object, s.market_data); !c) return std::unexpected(c.error());
    if (auto it = doc.find("buying_power"); it != doc.end()) {
        if (!it->is_number()) return std::unexpected("buying_power: expected number");
        s.buying_power = it->get<double>();
    }
    if (c = read_bool(doc, "market_open", s.market_open); !c) return std::unexpected(c.error());
    if (c = read_bool(doc, "order_answer_ids", s.order_answer_ids); !c) return std::unexpected(c.error());
    for (const char* key : {"history_chunk", "push_delay_ms"}) {
        auto it = doc.find(key);
        if (it == doc.end()) continue;
        if (!it->is_number_unsigned()) return std::unexpected(fmt::format("{}: expected a whole number of 0 or more", key));
        if (std::string_view(key) == "history_chunk")
            s.history_chunk = it->get<std::size_t>();
        else
            s.push_delay = std::chrono::milliseconds(it->get<std::int64_t>());
    }
    if (s.current_account.empty() && doc.find("current_account") == doc.end() && !s.accounts.empty())
        s.current_account = id_text(s.accounts.front().at("id"));
    return s;
}

}  // namespace

std::vector<std::string> DxScenario::default_burst_order() {
    return {"ACCOUNTS",     "ACCOUNT_METRICS", "POSITIONS",
            "ORDERS",       "INSTRUMENTS",     "USER_SETTINGS",
            "ZAZO_DEFAULT_BROKERAGE_ROUTING", "SHORT_LOCATE_DESTINATIONS", "SHORT_LOCATE_ORDER"};
}

std::expected<DxScenario, std::string> DxScenario::from_json(const nlohmann::json& doc) {
    return read(doc);
}

std::expected<DxScenario, std::string> DxScenario::from_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(fmt::format("cannot open scenario {}", path.string()));
    std::stringstream text;
    text << in.rdbuf();
    auto doc = nlohmann::json::parse(text.str(), nullptr, false);
    if (doc.is_discarded()) return std::unexpected(fmt::format("{}: not valid JSON", path.string()));
    auto s = read(doc);
    if (!s) return std::unexpected(fmt::format("{}: {}", path.string(), s.error()));
    return s;
}

}  // namespace quennet::sim
