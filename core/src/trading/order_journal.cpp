#include "trading/order_journal.hpp"

#include <cmath>

#include <fmt/format.h>

#include "platform/process.hpp"
#include "trading/order_ids.hpp"
#include "trading/order_plan.hpp"
#include "trading/order_steps.hpp"

namespace quennet::trading {
namespace {

const char* action_text(OrderAction action) {
    switch (action) {
        case OrderAction::Buy: return "buy";
        case OrderAction::Sell: return "sell";
        case OrderAction::Cancel: return "cancel";
        case OrderAction::Close: return "close";
    }
    return "buy";
}

bool same_quantity(const std::optional<double>& broker, const std::optional<double>& ours) {
    if (!broker || !ours) return !ours;
    return std::fabs(std::fabs(*broker) - std::fabs(*ours)) < 1e-9;
}

// Whether `order` is the one `row` sent: by the reference it carries, else by its request id; then
// the account, symbol, side and quantity must agree too.
bool sent_by(const Order& order, const journal::Row& row) {
    const auto& ref = order.detail.value.order_ref;
    const bool named = row.order_ref ? same_id(ref, *row.order_ref)
                                     : row.request_id && same_id(order.client_order_id, *row.request_id);
    if (!named) return false;
    return (!order.account || *order.account == row.account) && order.instrument == row.symbol &&
           order.side == row.side && same_quantity(order.quantity, row.quantity);
}

// The order a cancel row was about.
bool cancelled_by(const Order& order, const journal::Row& row) {
    if (!row.order_id) return false;
    return (!order.account || *order.account == row.account) &&
           (same_id(order.order_id, *row.order_id) || same_id(order.order_chain_id, *row.order_id));
}

std::string row_label(const journal::Row& row) {
    // The time of day, as the user's clock shows it.
    const std::string time = journal::local_time(row.decided_us).substr(11);
    if (row.action == "cancel")
        return fmt::format("Order sent at {} (cancel of order {})", time, row.order_id.value_or("?"));
    return fmt::format("Order sent at {} ({} {} {})", time, row.side, number_text(row.quantity), row.symbol);
}

// The outcome a found order stands for; an order the broker holds without a final word is working.
journal::Outcome found_outcome(const Order& order) {
    const Outcome outcome = outcome_of(order.status.value_or(""));
    return outcome == Outcome::Pending ? journal::Outcome::Working : journal_outcome(outcome);
}

// A fill's figures: the order's own, else its latest status's (which the record may not hold).
std::optional<double> fill_price(const Order& order) {
    if (auto price = average_price(order); price && *price > 0) return price;
    return order.detail.value.average_price;
}

std::optional<double> fill_quantity(const Order& order) {
    if (auto quantity = filled_quantity(order)) return quantity;
    return order.detail.value.filled_quantity;
}

}  // namespace

journal::Entry journal_entry(std::string_view broker, const ReadyOrder& ready, const std::optional<std::string>& order_id) {
    const OrderPlan& plan = *ready.plan;
    journal::Entry entry;
    entry.decided_us = journal::unix_us(ready.decided_at);
    entry.broker = std::string(broker);
    entry.account = plan.account;
    entry.action = action_text(plan.action);
    entry.symbol = plan.symbol;
    entry.source = ready.source;
    entry.process_id = platform::current_process_id();
    if (plan.action == OrderAction::Cancel) {
        entry.order_id = plan.order_id;
        return entry;
    }
    entry.side = plan.side;
    entry.type = plan.type;
    entry.quantity = plan.quantity;
    entry.limit_price = plan.limit_price;
    entry.time_in_force = plan.time_in_force;
    if (!ready.request_id.empty()) entry.request_id = ready.request_id;
    entry.order_id = order_id;
    return entry;
}

journal::Outcome journal_outcome(Outcome outcome) {
    switch (outcome) {
        case Outcome::Pending: return journal::Outcome::Unknown;
        case Outcome::Accepted: return journal::Outcome::Accepted;
        case Outcome::Working: return journal::Outcome::Working;
        case Outcome::Filled: return journal::Outcome::Filled;
        case Outcome::Cancelled: return journal::Outcome::Cancelled;
        case Outcome::Rejected: return journal::Outcome::Rejected;
    }
    return journal::Outcome::Unknown;
}

journal::Outcome journal_outcome(FailureKind failure) {
    switch (failure) {
        case FailureKind::BrokerRejected: return journal::Outcome::Rejected;
        case FailureKind::StateUnknown: return journal::Outcome::Unknown;
        case FailureKind::AccountGuard:
        case FailureKind::Refused:
        case FailureKind::Connection: break;
    }
    return journal::Outcome::NotSent;
}

journal::Update journal_update(const OrderResult& result) {
    journal::Update update{.outcome = journal_outcome(result.outcome)};
    if (result.order_id != "?") update.broker_order_id = result.order_id;
    if (result.broker_order && result.outcome == Outcome::Filled) {
        update.filled_quantity = fill_quantity(*result.broker_order);
        update.fill_price = fill_price(*result.broker_order);
    }
    if (result.acknowledged) update.ack_us = journal::unix_us(*result.acknowledged);
    return update;
}

std::expected<std::vector<std::string>, std::string> decide_open_rows(journal::Journal& journal,
                                                                     Connection& connection,
                                                                     const std::string& account) {
    const std::string broker_name(connection.broker->name());
    auto rows = journal.open_rows(broker_name, account);
    if (!rows) return std::unexpected(std::move(rows.error()));
    const std::int64_t self = platform::current_process_id();
    std::erase_if(*rows, [self](const journal::Row& row) {
        // Still on its way in a running process (the terminal, another command): its writer decides it.
        return row.outcome == journal::Outcome::Pending &&
               (row.process_id == self || platform::process_running(row.process_id));
    });
    std::vector<std::string> lines;
    if (rows->empty()) return lines;

    auto lookup = connection.broker->look_up_orders(connection.state.orders);
    if (!lookup) return std::unexpected(lookup.error().display());
    for (const journal::Row& row : *rows) {
        const bool cancel = row.action == "cancel";
        const Order* found = nullptr;
        for (const Order& order : lookup->orders) {
            if (cancel ? cancelled_by(order, row) : sent_by(order, row)) found = &order;
        }
        journal::Update update;
        std::string line;
        if (found != nullptr && !cancel) {
            const std::string id = found->order_id.value_or(row.order_id.value_or("?"));
            update.outcome = found_outcome(*found);
            update.broker_order_id = id;
            if (update.outcome == journal::Outcome::Filled) {
                update.filled_quantity = fill_quantity(*found);
                update.fill_price = fill_price(*found);
            }
            line = fmt::format("{} whose state was unknown is {} at the broker as {}.", row_label(row),
                               journal::outcome_text(*update.outcome), id);
        } else if (found != nullptr) {
            const Outcome state = outcome_of(found->status.value_or(""));
            if (state == Outcome::Cancelled) {
                update.outcome = journal::Outcome::Cancelled;
                line = fmt::format("{} whose state was unknown is cancelled at the broker.", row_label(row));
            } else if (state == Outcome::Filled) {
                update.outcome = journal::Outcome::Rejected;
                update.reason = "the order filled before it could be cancelled";
                line = fmt::format("{} whose state was unknown was too late: the order filled.", row_label(row));
            } else if (lookup->complete) {
                update.outcome = journal::Outcome::NotSent;
                update.reason = "the order is still open at the broker";
                line = fmt::format("{} was not placed.", row_label(row));
            }
        } else if (lookup->complete && !cancel) {
            update.outcome = journal::Outcome::NotSent;
            update.reason = "not among the broker's open or completed orders";
            line = fmt::format("{} was not placed.", row_label(row));
        }
        if (!update.outcome) {
            lines.push_back(fmt::format("{} is still of unknown state: check quennet-cli orders.", row_label(row)));
            continue;
        }
        if (auto written = journal.update(row.id, update); !written) return std::unexpected(std::move(written.error()));
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace quennet::trading
