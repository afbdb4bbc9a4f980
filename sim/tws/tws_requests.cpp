#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include <fmt/format.h>

#include "tws/decimal.hpp"
#include "tws/protocol.hpp"
#include "tws/wire_format.hpp"
#include "tws_gateway_state.hpp"
#include "tws_server_messages.hpp"

namespace quennet::sim::tws_gateway {
namespace {

using State = TwsGateway::State;
namespace wire = quennet::tws::wire;

int to_int(const std::string& s) { return std::atoi(s.c_str()); }

std::optional<double> to_double(const std::string& s) {
    if (s.empty()) return std::nullopt;
    auto v = wire::parse_double(s);
    if (!v || *v == wire::kUnsetDouble) return std::nullopt;
    return v;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool is_active(const TwsOrder& o) {
    return o.status != "Filled" && o.status != "Cancelled" && o.status != "ApiCancelled" && o.status != "Inactive";
}

bool send_all(State& state, TwsConnection& conn, const std::vector<std::string>& payloads) {
    for (const auto& p : payloads) {
        if (!send(state, conn, p)) return false;
    }
    return true;
}

const std::set<std::string>& ledger_tags() {
    static const std::set<std::string> tags = {
        "CashBalance", "TotalCashBalance", "AccruedCash", "StockMarketValue", "OptionMarketValue",
        "FutureOptionValue", "FuturesPNL", "NetLiquidationByCurrency", "UnrealizedPnL", "RealizedPnL",
        "ExchangeRate", "FundValue", "NetDividend", "MutualFundValue", "MoneyMarketFundValue",
        "CorporateBondValue", "TBondValue", "TBillValue", "WarrantValue", "FxCashBalance", "AccountOrGroup",
        "RealCurrency", "IssuerOptionValue"};
    return tags;
}

bool account_summary(State& state, TwsConnection& conn, const std::vector<std::string>& f) {
    int req = to_int(f[2]);
    std::set<std::string> wanted;
    bool ledger = false;
    for (std::size_t start = 0; start <= f[4].size();) {
        auto comma = f[4].find(',', start);
        std::string tag = f[4].substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (tag.rfind("$LEDGER", 0) == 0) ledger = true;
        if (!tag.empty()) wanted.insert(tag);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (conn.summaries.size() >= 2 && !conn.summaries.contains(req)) {
        return send(state, conn,
                    tws_wire::error(conn.version, req, 322,
                                    "Error processing request.-'bd' : cause - Maximum number of account summary "
                                    "requests exceeded"));
    }
    conn.summaries.insert(req);
    std::vector<std::string> out;
    bool twice = false;
    {
        std::lock_guard lock(state.mutex);
        for (const auto& row : state.scenario.account_summary) {
            if (wanted.contains(row.tag) || (ledger && ledger_tags().contains(row.tag))) {
                out.push_back(tws_wire::account_summary(req, row));
            }
        }
        twice = state.scenario.faults.account_summary_end_twice;
    }
    out.push_back(tws_wire::account_summary_end(req));
    if (twice) out.push_back(tws_wire::account_summary_end(req));
    return send_all(state, conn, out);
}

bool pnl_request(State& state, TwsConnection& conn, const std::vector<std::string>& f) {
    int req = to_int(f[1]);
    const std::string& account = f[2];
    bool known = false;
    int interval = 1000;
    {
        std::lock_guard lock(state.mutex);
        const auto& accounts = state.scenario.accounts;
        known = std::find(accounts.begin(), accounts.end(), account) != accounts.end();
        interval = state.scenario.pnl_interval_ms;
    }
    if (!known) {
        return send(state, conn,
                    tws_wire::error(conn.version, req, 321,
                                    fmt::format("Error validating request.-'bN' : cause - The account code {} is invalid",
                                                account)));
    }
    (void)interval;
    conn.pnl.push_back({req, account, TwsConnection::Clock::now() + std::chrono::milliseconds(20), 0});
    return true;
}

bool matching_symbols(State& state, TwsConnection& conn, const std::vector<std::string>& f) {
    int req = to_int(f[1]);
    std::string pattern = lower(f[2]);
    std::string payload;
    {
        std::lock_guard lock(state.mutex);
        std::vector<const TwsSymbol*> found;
        for (const auto& s : state.scenario.symbols) {
            if (lower(s.symbol).rfind(pattern, 0) == 0 || (!pattern.empty() && lower(s.description).find(pattern) != std::string::npos)) {
                found.push_back(&s);
            }
        }
        payload = tws_wire::symbol_samples(conn.version, req, found);
    }
    return send(state, conn, payload);
}

bool contract_data(State& state, TwsConnection& conn, const std::vector<std::string>& f) {
    int req = to_int(f[2]);
    int con_id = to_int(f[3]);
    const std::string& symbol = f[4];
    const std::string& sec_type = f[5];
    std::vector<std::string> out;
    {
        std::lock_guard lock(state.mutex);
        for (const auto& c : state.scenario.contracts) {
            bool match = con_id != 0 ? c.con_id == con_id
                                     : c.symbol == symbol && (sec_type.empty() || c.sec_type == sec_type);
            if (match) out.push_back(tws_wire::contract_data(conn.version, req, c));
        }
    }
    if (out.empty()) {
        return send(state, conn,
                    tws_wire::error(conn.version, req, 200, "No security definition has been found for the request"));
    }
    out.push_back(tws_wire::contract_data_end(req));
    return send_all(state, conn, out);
}

bool all_open_orders(State& state, TwsConnection& conn, bool own_only) {
    std::vector<std::string> out;
    {
        std::lock_guard lock(state.mutex);
        for (const auto& o : state.scenario.orders) {
            if (!is_active(o) || (own_only && o.client_id != conn.client_id)) continue;
            out.push_back(tws_wire::open_order(conn.version, o));
            out.push_back(tws_wire::order_status(o));
        }
    }
    out.push_back(tws_wire::open_order_end());
    return send_all(state, conn, out);
}

// reqCompletedOrders: every order that ended (with `api_only`, those an API client placed), then
// the end.
bool completed_orders(State& state, TwsConnection& conn, bool api_only) {
    std::vector<std::string> out;
    {
        std::lock_guard lock(state.mutex);
        for (const auto& o : state.scenario.orders) {
            if (is_active(o) || o.status == "PendingCancel" || (api_only && o.client_id == 0)) continue;
            out.push_back(tws_wire::completed_order(conn.version, o));
        }
    }
    out.push_back(tws_wire::completed_orders_end());
    return send_all(state, conn, out);
}

bool positions(State& state, TwsConnection& conn) {
    std::vector<std::string> out;
    {
        std::lock_guard lock(state.mutex);
        for (const auto& p : state.scenario.positions) out.push_back(tws_wire::position(p));
    }
    out.push_back(tws_wire::position_end());
    conn.positions_subscribed = true;
    return send_all(state, conn, out);
}

// Applies a fill to the position book; returns the changed position.
TwsPosition apply_fill(State& state, const TwsOrder& o) {
    double qty = tws::Decimal(o.quantity).value();
    double signed_qty = o.action == "BUY" ? qty : -qty;
    for (auto& p : state.scenario.positions) {
        if (p.account == o.account && p.symbol == o.symbol) {
            double now = tws::Decimal(p.position).value() + signed_qty;
            p.position = wire::format_decimal(now);
            return p;
        }
    }
    TwsPosition p;
    p.account = o.account;
    p.con_id = o.con_id;
    p.symbol = o.symbol;
    p.sec_type = o.sec_type;
    p.currency = o.currency;
    p.local_symbol = o.symbol;
    p.position = wire::format_decimal(signed_qty);
    p.avg_cost = o.avg_fill_price;
    state.scenario.positions.push_back(p);
    return p;
}

// Whether any contract, symbol, market data or position of the scenario names this symbol.
bool known_symbol(const TwsScenario& s, const std::string& symbol) {
    auto named = [&](const auto& list) {
        return std::any_of(list.begin(), list.end(), [&](const auto& x) { return x.symbol == symbol; });
    };
    return named(s.contracts) || named(s.symbols) || named(s.market_data) || named(s.positions);
}

// What an order is worth: its quantity at its limit price, else the symbol's last price, else 100.
double order_value(const TwsScenario& s, const TwsOrder& o, double qty) {
    if (o.lmt_price) return qty * *o.lmt_price;
    for (const auto& d : s.market_data) {
        if (d.symbol == o.symbol) return qty * d.last;
    }
    return qty * 100.0;
}

// A SELL that at most closes the account's long position in the symbol.
bool only_reduces_long(const TwsScenario& s, const TwsOrder& o, double qty) {
    if (o.action != "SELL") return false;
    return std::any_of(s.positions.begin(), s.positions.end(), [&](const TwsPosition& p) {
        double held = tws::Decimal(p.position).value();
        return p.account == o.account && p.symbol == o.symbol && held > 0 && qty <= held;
    });
}

bool place_order(State& state, TwsConnection& conn, const std::vector<std::string>& f) {
    int order_id = to_int(f[1]);
    int v = conn.version;
    TwsOrder o;
    o.order_id = order_id;
    o.con_id = to_int(f[2]);
    o.symbol = f[3];
    o.sec_type = f[4];
    o.exchange = f[9];
    o.primary_exchange = f[10];
    o.currency = f[11];
    o.local_symbol = f[12].empty() ? f[3] : f[12];
    o.trading_class = f[13];
    o.action = f[16];
    o.quantity = f[17];
    o.order_type = f[18];
    o.lmt_price = to_double(f[19]);
    o.aux_price = to_double(f[20]);
    o.tif = f[21];
    o.account = f[23];
    o.order_ref = f[26];
    o.outside_rth = f[33] == "1";
    o.client_id = conn.client_id;
    o.remaining = o.quantity;

    auto reject = [&](int code, const std::string& text) {
        {
            std::lock_guard lock(state.mutex);
            state.used_order_ids.insert(order_id);
            state.scenario.next_valid_id = std::max(state.scenario.next_valid_id, order_id + 1);
        }
        return send(state, conn, tws_wire::error(v, order_id, code, text));
    };
    double qty = tws::Decimal(o.quantity).value();
    if (o.action != "BUY" && o.action != "SELL" && o.action != "SSHORT") return reject(321, "Error validating request.-'bO' : cause - Invalid action");
    if (!(qty > 0)) return reject(321, "Error validating request.-'bO' : cause - Invalid order size");
    if (o.order_type == "LMT" && !o.lmt_price) return reject(321, "Error validating request.-'bO' : cause - Limit price missing");

    std::vector<std::string> out;
    bool positions_changed = false;
    TwsPosition changed;
    {
        std::lock_guard lock(state.mutex);
        auto& s = state.scenario;
        if (o.account.empty() && !s.accounts.empty()) o.account = s.accounts.front();
        auto existing = std::find_if(s.orders.begin(), s.orders.end(), [&](const TwsOrder& x) { return x.order_id == order_id; });
        const bool fresh = existing == s.orders.end();
        // As the gateway does, the next valid id moves past every id it received, whatever
        // becomes of the order (a rejected or a duplicate id included).
        s.next_valid_id = std::max(s.next_valid_id, order_id + 1);
        // A rejection the gateway reports with 201 and the Inactive status; the id is used up.
        auto inactive = [&](const std::string& reason) {
            state.used_order_ids.insert(order_id);
            o.perm_id = state.next_perm_id++;
            o.status = "Inactive";
            out.push_back(tws_wire::error(v, order_id, 201, "Order rejected - reason:" + reason));
            out.push_back(tws_wire::order_status(o));
            // Kept as a completed order; a modification's rejection leaves the order as it was.
            if (fresh) {
                o.completed_status = "Rejected: " + reason;
                s.orders.push_back(o);
            }
        };
        const double value = order_value(s, o, qty);
        if (!fresh && !is_active(*existing)) {
            out.push_back(tws_wire::error(v, order_id, 103, "Duplicate order id"));
        } else if (fresh && state.used_order_ids.contains(order_id)) {
            out.push_back(tws_wire::error(v, order_id, 103, "Duplicate order id"));
        } else if (fresh && s.unknown_symbols_rejected && !known_symbol(s, o.symbol)) {
            state.used_order_ids.insert(order_id);
            out.push_back(tws_wire::error(v, order_id, 200, "No security definition has been found for the request"));
        } else if (std::find(s.reject_symbols.begin(), s.reject_symbols.end(), o.symbol) != s.reject_symbols.end()) {
            inactive("The contract is not available for trading");
        } else if (fresh && !s.market_open) {
            inactive(fmt::format("The market is closed for {}", o.symbol));
        } else if (fresh && s.buying_power && value > *s.buying_power && !only_reduces_long(s, o, qty)) {
            inactive(fmt::format("YOUR ORDER IS NOT ACCEPTED. IN ORDER TO OBTAIN THE DESIRED POSITION YOUR EQUITY "
                                 "WITH LOAN VALUE [{:.2f} USD] MUST EXCEED THE INITIAL MARGIN [{:.2f} USD]",
                                 *s.buying_power, value));
        } else if (!fresh) {
            // Same id again: a modification.
            o.perm_id = existing->perm_id;
            o.status = "Submitted";
            *existing = o;
            out.push_back(tws_wire::open_order(v, o));
            out.push_back(tws_wire::order_status(o));
        } else {
            state.used_order_ids.insert(order_id);
            s.next_valid_id = std::max(s.next_valid_id, order_id + 1);
            o.perm_id = state.next_perm_id++;
            for (const char* status : {"PreSubmitted", "Submitted"}) {
                o.status = status;
                out.push_back(tws_wire::open_order(v, o));
                out.push_back(tws_wire::order_status(o));
            }
            if (s.fill_orders) {
                o.status = "Filled";
                o.filled = o.quantity;
                o.remaining = "0";
                o.avg_fill_price = o.lmt_price.value_or(100.0);
                o.last_fill_price = o.avg_fill_price;
                std::string exec_id = fmt::format("0000e0d5.{:08x}.01.01", o.perm_id);
                out.push_back(tws_wire::open_order(v, o));
                out.push_back(tws_wire::order_status(o));
                out.push_back(tws_wire::execution_data(-1, o, exec_id));
                out.push_back(tws_wire::commission_report(exec_id, 1.0));
                changed = apply_fill(state, o);
                positions_changed = true;
            }
            s.orders.push_back(o);
        }
    }
    if (positions_changed && conn.positions_subscribed) out.push_back(tws_wire::position(changed));
    return send_all(state, conn, out);
}

bool cancel_order(State& state, TwsConnection& conn, const std::vector<std::string>& f) {
    int order_id = to_int(f[2]);
    int v = conn.version;
    std::vector<std::string> out;
    {
        std::lock_guard lock(state.mutex);
        auto& orders = state.scenario.orders;
        auto it = std::find_if(orders.begin(), orders.end(), [&](const TwsOrder& o) { return o.order_id == order_id; });
        if (it == orders.end()) {
            out.push_back(tws_wire::error(v, order_id, 10147,
                                          fmt::format("OrderId {} that needs to be cancelled is not found.", order_id)));
        } else if (!is_active(*it)) {
            out.push_back(tws_wire::error(
                v, order_id, 10148,
                fmt::format("OrderId {} that needs to be cancelled cannot be cancelled, state: {}.", order_id, it->status)));
        } else {
            it->status = "PendingCancel";
            out.push_back(tws_wire::order_status(*it));
            it->status = "Cancelled";
            out.push_back(tws_wire::error(v, order_id, 202, "Order Canceled - reason:"));
            out.push_back(tws_wire::order_status(*it));
        }
    }
    return send_all(state, conn, out);
}

// A price moved by `cents`, rounded to the cent, so it goes out as short text ("189.51").
double moved(double base, int cents) { return std::round(base * 100.0 + cents) / 100.0; }

// Tick n after the first three moves bid, ask and last in turn, by one to ten cents from their
// starting values, so every tick changes the price it carries.
bool send_tick(State& state, TwsConnection& conn, const TwsConnection::TickSubscription& sub, std::uint64_t n) {
    const TwsMarketData& d = sub.data;
    int cents = static_cast<int>((n / 3) % 10) + 1;
    namespace tick = tws::protocol::tick;
    switch (n % 3) {
        case 0:
            return send(state, conn, tws_wire::tick_price(sub.request_id, sub.delayed ? tick::kDelayedBid : tick::kBid,
                                                          moved(d.bid, cents), d.bid_size));
        case 1:
            return send(state, conn, tws_wire::tick_price(sub.request_id, sub.delayed ? tick::kDelayedAsk : tick::kAsk,
                                                          moved(d.ask, cents), d.ask_size));
        default:
            return send(state, conn,
                        tws_wire::tick_price(sub.request_id, sub.delayed ? tick::kDelayedLast : tick::kLast,
                                             moved(d.last, cents), d.last_size));
    }
}

constexpr const char* kNotSubscribed =
    "Requested market data is not subscribed. Check API status by selecting the Account menu then under Management "
    "choose Market Data Subscription Manager and/or Subscribe.";

// reqMktData: refuses unknown symbols (200) and what the account may not see (354, 10168),
// answers the data type, the request's parameters and the first bid, ask and last, then ticks
// at the symbol's rate (or sends a snapshot's end).
bool market_data(State& state, TwsConnection& conn, const std::vector<std::string>& f) {
    namespace tick = tws::protocol::tick;
    int req = to_int(f[2]);
    const std::string& symbol = f[4];
    bool snapshot = f[17] == "1";
    std::optional<TwsMarketData> found;
    {
        std::lock_guard lock(state.mutex);
        for (const auto& m : state.scenario.market_data) {
            if (m.symbol == symbol) found = m;
        }
    }
    const int v = conn.version;
    if (!found) return send(state, conn, tws_wire::error(v, req, 200, "No security definition has been found for the request"));
    bool wants_delayed = conn.market_data_type == 3 || conn.market_data_type == 4;
    bool delayed = false;
    switch (found->permission) {
        case TwsPermission::Live: break;
        case TwsPermission::Delayed:
            if (!wants_delayed) {
                return send(state, conn, tws_wire::error(v, req, 354, kNotSubscribed));
            }
            delayed = true;
            if (!send(state, conn,
                      tws_wire::error(v, req, 10167,
                                      "Requested market data is not subscribed. Displaying delayed market data."))) {
                return false;
            }
            break;
        case TwsPermission::None:
            if (wants_delayed) {
                return send(state, conn,
                            tws_wire::error(v, req, 10168,
                                            "Requested market data is not subscribed. Delayed market data is not enabled."));
            }
            return send(state, conn, tws_wire::error(v, req, 354, kNotSubscribed));
    }
    std::vector<std::string> out;
    out.push_back(tws_wire::market_data_type(req, delayed ? conn.market_data_type : 1));
    out.push_back(tws_wire::tick_req_params(req, 0.01, "9c0001", 3));
    if (found->ticks) {
        out.push_back(tws_wire::tick_price(req, delayed ? tick::kDelayedBid : tick::kBid, found->bid, found->bid_size));
        out.push_back(tws_wire::tick_price(req, delayed ? tick::kDelayedAsk : tick::kAsk, found->ask, found->ask_size));
        out.push_back(tws_wire::tick_price(req, delayed ? tick::kDelayedLast : tick::kLast, found->last, found->last_size));
    }
    if (snapshot) {
        out.push_back(tws_wire::tick_snapshot_end(req));
    } else {
        std::erase_if(conn.ticks, [&](const auto& t) { return t.request_id == req; });
        conn.ticks.push_back({req, *found, delayed, TwsConnection::Clock::now(), 0});
    }
    return send_all(state, conn, out);
}

}  // namespace

std::chrono::milliseconds tick_wait(const TwsConnection& conn, std::chrono::milliseconds longest) {
    using std::chrono::milliseconds;
    auto wait = longest;
    auto now = TwsConnection::Clock::now();
    for (const auto& sub : conn.ticks) {
        if (!sub.data.ticks || sub.data.ticks_per_second <= 0) continue;
        auto due = sub.started + std::chrono::duration_cast<TwsConnection::Clock::duration>(
                                     std::chrono::duration<double>((static_cast<double>(sub.sent) + 1.0) /
                                                                   sub.data.ticks_per_second));
        wait = std::min(wait, std::chrono::duration_cast<milliseconds>(due - now));
    }
    return std::max(wait, milliseconds(1));
}

bool send_due_ticks(State& state, TwsConnection& conn) {
    // At most this many ticks of one subscription go out in one turn, so a late turn does not
    // flood the client.
    constexpr std::uint64_t kMostPerTurn = 2000;
    auto now = TwsConnection::Clock::now();
    for (auto& sub : conn.ticks) {
        if (!sub.data.ticks || sub.data.ticks_per_second <= 0) continue;
        double elapsed = std::chrono::duration<double>(now - sub.started).count();
        auto due = static_cast<std::uint64_t>(elapsed * sub.data.ticks_per_second);
        for (std::uint64_t sent_now = 0; sub.sent < due && sent_now < kMostPerTurn; ++sent_now) {
            if (!send_tick(state, conn, sub, sub.sent)) return false;
            ++sub.sent;
        }
    }
    return true;
}

int expected_field_count(int id, int v) {
    switch (id) {
        case 1: return 20;
        case 2: case 59: return 3;
        case 17: case 61: case 64: case 16: case 5: case 49: case 99: return 2;
        case 8: return 3;
        case 62: return 5;
        case 63: return 3;
        case 92: return 4;
        case 93: return 2;
        case 81: return 3;
        case 9: return v >= 176 ? 19 : 0;
        case 71: return 4;
        case 4: return v >= 187 && v < 190 ? 7 : v < 187 ? 4 : 0;
        case 3: {
            if (v >= 190) return 0;
            int n = 114;
            if (v < 177) ++n;
            if (v >= 183) ++n;
            if (v >= 184) ++n;
            if (v >= 187) n += 2;
            return n;
        }
        default: return 0;
    }
}

bool handle_request(State& state, TwsConnection& conn, const std::vector<std::string>& f) {
    bool silent = false;
    {
        std::lock_guard lock(state.mutex);
        silent = state.scenario.faults.silent_requests || state.scenario.faults.silent_after_handshake;
    }
    if (silent) return true;
    int id = to_int(f[0]);
    switch (id) {
        case 17: {
            bool reset = false;
            std::vector<std::string> accounts;
            {
                std::lock_guard lock(state.mutex);
                if (state.managed_account_resets < state.scenario.faults.reset_managed_accounts) {
                    ++state.managed_account_resets;
                    reset = true;
                }
                accounts = state.scenario.accounts;
            }
            if (reset) {
                close_socket(conn, true);
                return false;
            }
            return send(state, conn, tws_wire::managed_accounts(accounts));
        }
        case 8: {
            int next = 0;
            {
                std::lock_guard lock(state.mutex);
                next = state.scenario.next_valid_id;
                for (int used : state.used_order_ids) next = std::max(next, used + 1);
            }
            return send(state, conn, tws_wire::next_valid_id(next));
        }
        case 61: return positions(state, conn);
        case 64: conn.positions_subscribed = false; return true;
        case 16: return all_open_orders(state, conn, false);
        case 99: return completed_orders(state, conn, f[1] == "1");
        case 5: return all_open_orders(state, conn, true);
        case 62: return account_summary(state, conn, f);
        case 63: conn.summaries.erase(to_int(f[2])); return true;
        case 92: return pnl_request(state, conn, f);
        case 93: {
            int req = to_int(f[1]);
            auto before = conn.pnl.size();
            std::erase_if(conn.pnl, [&](const auto& p) { return p.request_id == req; });
            if (before == conn.pnl.size()) {
                return send(state, conn, tws_wire::error(conn.version, req, 10185, "Failed to cancel PNL (not found)"));
            }
            return true;
        }
        case 81: return matching_symbols(state, conn, f);
        case 9: return contract_data(state, conn, f);
        case 3: return place_order(state, conn, f);
        case 4: return cancel_order(state, conn, f);
        case 1: return market_data(state, conn, f);
        case 2: std::erase_if(conn.ticks, [&](const auto& t) { return t.request_id == to_int(f[2]); }); return true;
        case 59: conn.market_data_type = to_int(f[2]); return true;
        case 49: return send(state, conn, tws_wire::Payload(49).add(1).add(static_cast<long long>(std::time(nullptr))).take());
        default: return true;
    }
}

bool send_due_pnl(State& state, TwsConnection& conn) {
    if (conn.pnl.empty()) return true;
    auto now = TwsConnection::Clock::now();
    int interval = 1000;
    std::vector<std::string> out;
    {
        std::lock_guard lock(state.mutex);
        interval = state.scenario.pnl_interval_ms;
        for (auto& sub : conn.pnl) {
            if (sub.due > now) continue;
            std::vector<const TwsPnl*> mine;
            for (const auto& p : state.scenario.pnl) {
                if (p.account == sub.account) mine.push_back(&p);
            }
            if (!mine.empty()) {
                out.push_back(tws_wire::pnl(conn.version, sub.request_id, *mine[sub.next % mine.size()]));
                ++sub.next;
            }
            sub.due = now + std::chrono::milliseconds(interval);
        }
    }
    return send_all(state, conn, out);
}

}  // namespace quennet::sim::tws_gateway
