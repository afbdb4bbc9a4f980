#include "state/account_state.hpp"

#include <algorithm>
#include <cstdio>
#include <type_traits>

#include <fmt/format.h>

#include "platform/debug.hpp"
#include "state/debug_form.hpp"

namespace quennet {
namespace {

template <class... Args>
void log(fmt::format_string<Args...> format, Args&&... args) {
    if (!platform::debug_enabled()) return;
    std::string line = fmt::format(format, std::forward<Args>(args)...);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string id_of(const std::optional<Account>& account) { return account ? account->id : std::string(); }

std::optional<AccountMetrics> cached(const std::unordered_map<std::string, AccountMetrics>& cache,
                                     const std::string& id) {
    auto it = cache.find(id);
    if (it == cache.end()) return std::nullopt;
    return it->second;
}

bool needs_symbol(const Position& p) { return !p.symbol && p.position_key && p.position_key->instrument_id; }

// Gives positions without a symbol the symbol of the first known instrument with their id.
void fill_in_symbols(std::vector<Position>& positions, const std::vector<Instrument>& instruments) {
    std::size_t wanted = 0;
    for (const Position& p : positions) wanted += needs_symbol(p);
    if (wanted == 0 || instruments.empty()) return;
    if (wanted * instruments.size() <= 4096) {
        for (Position& p : positions) {
            if (!needs_symbol(p)) continue;
            for (const Instrument& i : instruments) {
                if (i.id && *i.id == *p.position_key->instrument_id) {
                    p.symbol = i.symbol;
                    break;
                }
            }
        }
        return;
    }
    // Large lists: the same first-match lookup through an index of the instrument ids.
    std::unordered_map<std::string_view, const Instrument*> by_id;
    by_id.reserve(instruments.size());
    for (const Instrument& i : instruments) {
        if (i.id) by_id.try_emplace(*i.id, &i);
    }
    for (Position& p : positions) {
        if (!needs_symbol(p)) continue;
        if (auto it = by_id.find(*p.position_key->instrument_id); it != by_id.end()) p.symbol = it->second->symbol;
    }
}

// Replaces the first stored instrument with the same symbol (absent symbols are equal to each
// other) or appends.
void merge_instruments(std::vector<Instrument>& stored, std::vector<Instrument>&& incoming) {
    const bool indexed = incoming.size() > 8;
    // Room for every incoming instrument at once rather than growth step by step.
    if (const std::size_t most = stored.size() + incoming.size(); stored.capacity() < most)
        stored.reserve(std::max(most, 2 * stored.capacity()));
    std::unordered_map<std::string, std::size_t> by_symbol;
    std::optional<std::size_t> without_symbol;
    if (indexed) {
        by_symbol.reserve(stored.size() + incoming.size());
        for (std::size_t k = 0; k < stored.size(); ++k) {
            if (stored[k].symbol) {
                by_symbol.try_emplace(*stored[k].symbol, k);
            } else if (!without_symbol) {
                without_symbol = k;
            }
        }
    }
    for (Instrument& inst : incoming) {
        if (platform::debug_enabled()) {
            log("[state] INSTRUMENT sym={} additionalFields={}", inst.symbol.value_or(""),
                debug_form::optional(inst.additional_fields));
        }
        std::optional<std::size_t> found;
        if (indexed) {
            if (inst.symbol) {
                if (auto it = by_symbol.find(*inst.symbol); it != by_symbol.end()) found = it->second;
            } else {
                found = without_symbol;
            }
        } else {
            for (std::size_t k = 0; k < stored.size(); ++k) {
                if (stored[k].symbol == inst.symbol) {
                    found = k;
                    break;
                }
            }
        }
        if (found) {
            stored[*found] = std::move(inst);
            continue;
        }
        if (indexed) {
            if (inst.symbol) {
                by_symbol.try_emplace(*inst.symbol, stored.size());
            } else {
                without_symbol = stored.size();
            }
        }
        stored.push_back(std::move(inst));
    }
}

// Orders and Positions follow one rule: hold back while no current account is known, apply
// when the list belongs to the current account (or to none), drop otherwise.
template <class T>
void apply_account_list(AccountState& state, std::string account_id, std::vector<T> list,
                        std::unordered_map<std::string, std::vector<T>>& buffer, std::vector<T>& target) {
    if (!state.current_account && !account_id.empty()) {
        buffer.insert_or_assign(std::move(account_id), std::move(list));
        return;
    }
    if (!state.matches_current(account_id)) return;
    if constexpr (std::is_same_v<T, Position>) fill_in_symbols(list, state.instruments);
    target = std::move(list);
}

}  // namespace

bool AccountState::matches_current(std::string_view account_id) const {
    return account_id.empty() || !current_account || current_account->id == account_id;
}

void AccountState::apply(BrokerEvent event) {
    std::visit(
        [this](auto&& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, event::Accounts>) {
                const std::string old_id = id_of(current_account);
                const std::string new_id = id_of(e.current);
                log("[state] ACCOUNTS: old_current={} new_current={} available={}", old_id, new_id,
                    e.available.size());
                const bool changed = current_account.has_value() != e.current.has_value() ||
                                     (current_account && current_account->id != e.current->id);
                if (changed) {
                    metrics = e.current ? cached(metrics_cache, new_id) : std::nullopt;
                    positions.clear();
                    orders.clear();
                    log("[state] Account changed \u2014 metrics_cached={}", metrics.has_value());
                }
                current_account = std::move(e.current);
                accounts = std::move(e.available);
                if (current_account) {
                    const std::string& id = current_account->id;
                    if (auto it = buffered_positions.find(id); it != buffered_positions.end()) {
                        std::vector<Position> list = std::move(it->second);
                        buffered_positions.erase(it);
                        fill_in_symbols(list, instruments);
                        log("[state] Applying {} buffered positions for account {}", list.size(), id);
                        positions = std::move(list);
                    }
                    if (auto it = buffered_orders.find(id); it != buffered_orders.end()) {
                        std::vector<Order> list = std::move(it->second);
                        buffered_orders.erase(it);
                        log("[state] Applying {} buffered orders for account {}", list.size(), id);
                        orders = std::move(list);
                    }
                }
                buffered_positions.clear();
                buffered_orders.clear();
            } else if constexpr (std::is_same_v<E, event::AccountSwitched>) {
                log("[state] ACCOUNT_SWITCHED: old={} new={}", id_of(current_account), e.account_id);
                const Account* found = nullptr;
                for (const Account& a : accounts) {
                    if (a.id == e.account_id) {
                        found = &a;
                        break;
                    }
                }
                if (!found) {
                    log("[state] ACCOUNT_SWITCHED: account {} not found in accounts list", e.account_id);
                    return;
                }
                const bool same = current_account && current_account->id == e.account_id;
                current_account = *found;
                metrics = cached(metrics_cache, e.account_id);
                if (!same) {
                    positions.clear();
                    orders.clear();
                    short_locate_requests.clear();
                }
                log("[state] Switched to account {}, same={}, metrics_cached={}", e.account_id, same,
                    metrics.has_value());
            } else if constexpr (std::is_same_v<E, event::AccountMetrics>) {
                const bool matches = matches_current(e.account_id);
                log("[state] ACCOUNT_METRICS accountId={} current={} matches={}", e.account_id,
                    id_of(current_account), matches);
                if (!e.account_id.empty()) metrics_cache.insert_or_assign(e.account_id, e.metrics);
                if (matches) {
                    if (platform::debug_enabled()) {
                        log("[state] Metrics values: equity={} bp={} openPl={} dayRpl={}",
                            debug_form::optional(e.metrics.equity), debug_form::optional(e.metrics.stock_buying_power),
                            debug_form::optional(e.metrics.open_pl), debug_form::optional(e.metrics.day_closed_pl));
                    }
                    metrics = std::move(e.metrics);
                }
            } else if constexpr (std::is_same_v<E, event::Orders>) {
                apply_account_list(*this, std::move(e.account_id), std::move(e.orders), buffered_orders, orders);
            } else if constexpr (std::is_same_v<E, event::Positions>) {
                apply_account_list(*this, std::move(e.account_id), std::move(e.positions), buffered_positions,
                                   positions);
            } else if constexpr (std::is_same_v<E, event::Instruments>) {
                merge_instruments(instruments, std::move(e.instruments));
            } else if constexpr (std::is_same_v<E, event::PriceUpdate>) {
                Quote& q = e.quote;
                if (platform::debug_enabled()) {
                    log("[state] PRICE_UPDATE symbol={} bid={} ask={} last={}", q.symbol, debug_form::optional(q.bid),
                        debug_form::optional(q.ask), debug_form::optional(q.last));
                }
                auto [it, inserted] = quotes.try_emplace(q.symbol);
                Quote& stored = it->second;
                if (inserted) stored.symbol = std::move(q.symbol);  // the event is ours to consume
                if (q.bid) stored.bid = q.bid;
                if (q.ask) stored.ask = q.ask;
                if (q.last) stored.last = q.last;
                if (q.time) stored.time = q.time;
            } else if constexpr (std::is_same_v<E, event::ShortLocateDestinations>) {
                if (platform::debug_enabled()) {
                    log("[state] SHORT_LOCATE_DESTINATIONS: {}", debug_form::list(e.destinations));
                }
                short_locate_destinations = std::move(e.destinations);
            } else if constexpr (std::is_same_v<E, event::ShortLocateUpdate>) {
                ShortLocateRequest& r = e.request;
                log("[state] SHORT_LOCATE_UPDATE: id={} symbol={} status={}", r.id, r.symbol, to_string(r.status));
                auto it = short_locate_requests.begin();
                for (; it != short_locate_requests.end(); ++it) {
                    if (it->id == r.id) break;
                }
                if (it != short_locate_requests.end()) {
                    *it = std::move(r);
                } else {
                    short_locate_requests.push_back(std::move(r));
                }
            } else if constexpr (std::is_same_v<E, event::DefaultRoutes>) {
                if (platform::debug_enabled()) log("[state] DEFAULT_ROUTES: {}", debug_form::map(e.routes));
                default_routes = std::move(e.routes);
            } else if constexpr (std::is_same_v<E, event::UserSettings>) {
                log("[state] USER_SETTINGS: {} keys", e.settings.size());
                user_settings = std::move(e.settings);
            } else {
                static_assert(std::is_same_v<E, event::Idle>);
            }
        },
        std::move(event));
}

}  // namespace quennet
