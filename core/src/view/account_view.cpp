#include "view/account_view.hpp"

#include <algorithm>
#include <utility>
#include <variant>

namespace quennet {
namespace {

// Statuses after which an order is no longer pending.
bool is_final(const std::optional<std::string>& status) {
    if (!status) return false;
    return *status == "FILLED" || *status == "CANCELLED" || *status == "REJECTED" || *status == "EXPIRED";
}

// The read whose failure an event's list stands in for.
const char* read_of(const BrokerEvent& event) {
    if (std::holds_alternative<event::Positions>(event)) return "positions";
    if (std::holds_alternative<event::Orders>(event)) return "open orders";
    if (std::holds_alternative<event::AccountMetrics>(event)) return "account summary";
    return nullptr;
}

}  // namespace

AccountView::AccountView(AccountState state, OrderEvents order_events, std::vector<ReadFailure> failures)
    : state_(std::move(state)), order_events_(order_events), failures_(std::move(failures)) {}

AccountView AccountView::of(Connection& connection) {
    return AccountView(std::move(connection.state), connection.order_events, std::move(connection.read_failures));
}

bool AccountView::after_read(const std::string& read) {
    if (auto it = std::find(skip_next_.begin(), skip_next_.end(), read); it != skip_next_.end()) {
        skip_next_.erase(it);
        return true;
    }
    std::erase_if(failures_, [&](const ReadFailure& f) { return f.read == read; });
    return false;
}

void AccountView::apply(BrokerEvent event) {
    if (auto* failed = std::get_if<event::ReadFailed>(&event)) {
        auto known = std::find_if(failures_.begin(), failures_.end(),
                                  [&](const ReadFailure& f) { return f.read == failed->read; });
        if (known != failures_.end()) {
            known->reason = failed->reason;
        } else {
            failures_.push_back(ReadFailure{.read = failed->read, .reason = failed->reason});
        }
        if (std::find(skip_next_.begin(), skip_next_.end(), failed->read) == skip_next_.end())
            skip_next_.push_back(std::move(failed->read));
        return;
    }
    if (const char* read = read_of(event); read && after_read(read)) return;
    if (auto* orders = std::get_if<event::Orders>(&event); orders && order_events_ == OrderEvents::Changes) {
        merge_orders(std::move(*orders));
        return;
    }
    state_.apply(std::move(event));
}

void AccountView::merge_orders(event::Orders&& event) {
    // Another account's orders change nothing; the store decides that (and holds lists back while
    // no account is current), given the whole merged list.
    if (!state_.current_account || !state_.matches_current(event.account_id)) {
        state_.apply(std::move(event));
        return;
    }
    std::vector<Order> merged = state_.orders;
    const auto now = std::chrono::steady_clock::now();
    for (Order& order : event.orders) {
        if (order.order_id) changed_at_.insert_or_assign(*order.order_id, now);
        auto same = order.order_id ? std::find_if(merged.begin(), merged.end(),
                                                  [&](const Order& o) { return o.order_id == order.order_id; })
                                   : merged.end();
        if (is_final(order.status)) {
            if (same != merged.end()) merged.erase(same);
        } else if (same != merged.end()) {
            *same = std::move(order);
        } else {
            merged.push_back(std::move(order));
        }
    }
    state_.apply(event::Orders{.account_id = std::move(event.account_id), .orders = std::move(merged)});
}

void AccountView::apply_reread(std::vector<Order> orders, std::chrono::steady_clock::time_point asked_at) {
    if (!state_.current_account) return;
    auto newer_than_read = [&](const std::optional<std::string>& id) {
        if (!id) return false;
        auto seen = changed_at_.find(*id);
        return seen != changed_at_.end() && seen->second >= asked_at;
    };
    // What a later event left of an order stands: the view's copy, where it still shows it.
    auto shown = [&](const std::string& id) {
        return std::find_if(state_.orders.begin(), state_.orders.end(),
                            [&](const Order& o) { return o.order_id == id; });
    };
    std::vector<Order> list;
    list.reserve(orders.size());
    for (Order& order : orders) {
        if (newer_than_read(order.order_id)) {
            if (auto it = shown(*order.order_id); it != state_.orders.end()) list.push_back(*it);
        } else if (!is_final(order.status)) {
            list.push_back(std::move(order));
        }
    }
    for (const Order& order : state_.orders) {
        const bool listed = std::any_of(list.begin(), list.end(), [&](const Order& o) { return o.order_id == order.order_id; });
        if (!listed && newer_than_read(order.order_id)) list.push_back(order);
    }
    state_.apply(event::Orders{.account_id = state_.current_account->id, .orders = std::move(list)});
}

}  // namespace quennet
