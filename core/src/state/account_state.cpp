#include "state/account_state.hpp"

#include <algorithm>
#include <type_traits>

#include "platform/diag.hpp"
#include "state/debug_form.hpp"

namespace quennet {
namespace {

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
        if (diag::on(diag::Switch::Debug)) {
            diag::debug("[state] INSTRUMENT sym={} additionalFields={}", inst.symbol.value_or(""),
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

// The handlers of apply, one per event kind, each folding its event into the store.

// Takes the lists held back for the (new) current account, then drops every held-back list.
void take_buffered_lists(AccountState& s) {
    if (s.current_account) {
        const std::string& id = s.current_account->id;
        if (auto it = s.buffered_positions.find(id); it != s.buffered_positions.end()) {
            std::vector<Position> list = std::move(it->second);
            s.buffered_positions.erase(it);
            fill_in_symbols(list, s.instruments);
            diag::debug("[state] Applying {} buffered positions for account {}", list.size(), id);
            s.positions = std::move(list);
        }
        if (auto it = s.buffered_orders.find(id); it != s.buffered_orders.end()) {
            std::vector<Order> list = std::move(it->second);
            s.buffered_orders.erase(it);
            diag::debug("[state] Applying {} buffered orders for account {}", list.size(), id);
            s.orders = std::move(list);
        }
    }
    s.buffered_positions.clear();
    s.buffered_orders.clear();
}

void apply_event(AccountState& s, event::Accounts&& e) {
    const std::string old_id = id_of(s.current_account);
    const std::string new_id = id_of(e.current);
    diag::debug("[state] ACCOUNTS: old_current={} new_current={} available={}", old_id, new_id, e.available.size());
    const bool changed = s.current_account.has_value() != e.current.has_value() ||
                         (s.current_account && s.current_account->id != e.current->id);
    if (changed) {
        s.metrics = e.current ? cached(s.metrics_cache, new_id) : std::nullopt;
        s.positions.clear();
        s.orders.clear();
        diag::debug("[state] Account changed \u2014 metrics_cached={}", s.metrics.has_value());
    }
    s.current_account = std::move(e.current);
    s.accounts = std::move(e.available);
    take_buffered_lists(s);
}

void apply_event(AccountState& s, event::AccountSwitched&& e) {
    diag::debug("[state] ACCOUNT_SWITCHED: old={} new={}", id_of(s.current_account), e.account_id);
    const auto found = std::find_if(s.accounts.begin(), s.accounts.end(),
                                    [&](const Account& a) { return a.id == e.account_id; });
    if (found == s.accounts.end()) {
        diag::debug("[state] ACCOUNT_SWITCHED: account {} not found in accounts list", e.account_id);
        return;
    }
    const bool same = s.current_account && s.current_account->id == e.account_id;
    s.current_account = *found;
    s.metrics = cached(s.metrics_cache, e.account_id);
    if (!same) {
        s.positions.clear();
        s.orders.clear();
        s.short_locate_requests.clear();
    }
    diag::debug("[state] Switched to account {}, same={}, metrics_cached={}", e.account_id, same,
                s.metrics.has_value());
}

void apply_event(AccountState& s, event::AccountMetrics&& e) {
    const bool matches = s.matches_current(e.account_id);
    diag::debug("[state] ACCOUNT_METRICS accountId={} current={} matches={}", e.account_id, id_of(s.current_account),
                matches);
    if (!e.account_id.empty()) s.metrics_cache.insert_or_assign(e.account_id, e.metrics);
    if (!matches) return;
    if (diag::on(diag::Switch::Debug)) {
        const quennet::AccountMetrics& m = e.metrics;
        diag::debug("[state] Metrics values: equity={} bp={} openPl={} dayRpl={}", debug_form::optional(m.equity),
                    debug_form::optional(m.stock_buying_power), debug_form::optional(m.open_pl),
                    debug_form::optional(m.day_closed_pl));
    }
    s.metrics = std::move(e.metrics);
}

void apply_event(AccountState& s, event::Orders&& e) {
    apply_account_list(s, std::move(e.account_id), std::move(e.orders), s.buffered_orders, s.orders);
}

void apply_event(AccountState& s, event::Positions&& e) {
    apply_account_list(s, std::move(e.account_id), std::move(e.positions), s.buffered_positions, s.positions);
}

void apply_event(AccountState& s, event::Instruments&& e) {
    merge_instruments(s.instruments, std::move(e.instruments));
}

// Prices present in the update overwrite the stored ones; absent ones leave them as they were.
void apply_event(AccountState& s, event::PriceUpdate&& e) {
    Quote& q = e.quote;
    if (diag::on(diag::Switch::Debug)) {
        diag::debug("[state] PRICE_UPDATE symbol={} bid={} ask={} last={}", q.symbol, debug_form::optional(q.bid),
                    debug_form::optional(q.ask), debug_form::optional(q.last));
    }
    auto [it, inserted] = s.quotes.try_emplace(q.symbol);
    Quote& stored = it->second;
    if (inserted) stored.symbol = std::move(q.symbol);  // the event is ours to consume
    if (q.bid) stored.bid = q.bid;
    if (q.ask) stored.ask = q.ask;
    if (q.last) stored.last = q.last;
    if (q.time) stored.time = q.time;
}

void apply_event(AccountState& s, event::ShortLocateDestinations&& e) {
    if (diag::on(diag::Switch::Debug))
        diag::debug("[state] SHORT_LOCATE_DESTINATIONS: {}", debug_form::list(e.destinations));
    s.short_locate_destinations = std::move(e.destinations);
}

void apply_event(AccountState& s, event::ShortLocateUpdate&& e) {
    ShortLocateRequest& r = e.request;
    diag::debug("[state] SHORT_LOCATE_UPDATE: id={} symbol={} status={}", r.id, r.symbol, to_string(r.status));
    auto& requests = s.short_locate_requests;
    const auto it = std::find_if(requests.begin(), requests.end(),
                                 [&](const ShortLocateRequest& stored) { return stored.id == r.id; });
    if (it != requests.end()) {
        *it = std::move(r);
    } else {
        requests.push_back(std::move(r));
    }
}

void apply_event(AccountState& s, event::DefaultRoutes&& e) {
    if (diag::on(diag::Switch::Debug)) diag::debug("[state] DEFAULT_ROUTES: {}", debug_form::map(e.routes));
    s.default_routes = std::move(e.routes);
}

void apply_event(AccountState& s, event::UserSettings&& e) {
    diag::debug("[state] USER_SETTINGS: {} keys", e.settings.size());
    s.user_settings = std::move(e.settings);
}

void apply_event(AccountState&, event::Idle&&) {}
void apply_event(AccountState&, event::QuoteFailed&&) {}
void apply_event(AccountState&, event::ReadFailed&&) {}
void apply_event(AccountState&, event::OrderRejected&&) {}
void apply_event(AccountState&, event::ConnectionLost&&) {}
void apply_event(AccountState&, event::ConnectionRestored&&) {}

}  // namespace

bool AccountState::matches_current(std::string_view account_id) const {
    return account_id.empty() || !current_account || current_account->id == account_id;
}

void AccountState::apply(BrokerEvent event) {
    std::visit([this](auto&& e) { apply_event(*this, std::move(e)); }, std::move(event));
}

}  // namespace quennet
