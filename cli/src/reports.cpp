#include "reports.hpp"

#include <optional>
#include <string>

#include <fmt/format.h>

#include "records_json.hpp"

namespace quennet::cli {
namespace {

const std::string kUnknown = "?";

const std::string& text_or_unknown(const std::optional<std::string>& value) {
    return value ? *value : kUnknown;
}

const char* type_word(const std::optional<bool>& paper_money) {
    return paper_money.value_or(false) ? "Paper" : "Live";
}

void print_metric(std::ostream& out, const char* label, const std::optional<double>& value) {
    if (value) out << fmt::format("{}{:>12.2f}\n", label, *value);
}

}  // namespace

void print_status(std::ostream& out, const AccountState& state) {
    out << "=== Account Status ===\n";
    if (const auto& account = state.current_account) {
        out << fmt::format("Account:  {} ({})\n", account->id, text_or_unknown(account->account_code));
        out << fmt::format("Type:     {}\n", type_word(account->paper_money));
        if (account->currency) out << fmt::format("Currency: {}\n", *account->currency);
    }
    if (const auto& metrics = state.metrics) {
        out << "\n--- Metrics ---\n";
        print_metric(out, "Equity:          ", metrics->equity);
        print_metric(out, "Cash Balance:    ", metrics->cash_without_loan);
        print_metric(out, "Available Funds: ", metrics->available_funds);
        print_metric(out, "Open P&L:        ", metrics->open_pl);
        print_metric(out, "Initial Margin:  ", metrics->initial_margin);
    }
    out << "\n";
    out << fmt::format("Positions: {}\n", state.positions.size());
    out << fmt::format("Orders:    {}\n", state.orders.size());
}

void print_positions(std::ostream& out, const AccountState& state) {
    if (state.positions.empty()) {
        out << "No open positions.\n";
        return;
    }
    out << fmt::format("{:<10} {:>8} {:>12} {:>12}\n", "Symbol", "Qty", "Cost", "Cost Basis");
    out << std::string(46, '-') << "\n";
    for (const auto& position : state.positions) {
        const std::string* symbol = &kUnknown;
        if (position.symbol) {
            symbol = &*position.symbol;
        } else if (position.position_key && position.position_key->position_code) {
            symbol = &*position.position_key->position_code;
        }
        out << fmt::format("{:<10} {:>8.1f} {:>12.2f} {:>12.2f}\n", *symbol, position.quantity.value_or(0.0),
                           position.cost.value_or(0.0), position.cost_basis.value_or(0.0));
    }
}

void print_orders(std::ostream& out, const AccountState& state) {
    if (state.orders.empty()) {
        out << "No pending orders.\n";
        return;
    }
    out << fmt::format("{:<10} {:>6} {:>8} {:>8} {:>10} {:>10}\n", "Symbol", "Side", "Type", "Qty", "Price",
                       "Status");
    out << std::string(58, '-') << "\n";
    for (const auto& order : state.orders) {
        // Quantity and price come from the first leg; an order without legs (Interactive Brokers
        // orders have none) shows its own quantity and limit price instead.
        double quantity = order.quantity.value_or(0.0);
        double price = order.limit_price.value_or(0.0);
        if (order.legs && !order.legs->empty()) {
            quantity = order.legs->front().quantity.value_or(0.0);
            price = order.legs->front().price.value_or(0.0);
        }
        out << fmt::format("{:<10} {:>6} {:>8} {:>8.1f} {:>10.2f} {:>10}\n", text_or_unknown(order.instrument),
                           text_or_unknown(order.side), text_or_unknown(order.type), quantity, price,
                           text_or_unknown(order.status));
    }
}

void print_accounts(std::ostream& out, const AccountState& state) {
    out << "=== Accounts ===\n";
    for (const auto& account : state.accounts) {
        std::string asset_types;
        if (account.trade_asset_types) asset_types = fmt::format("{}", fmt::join(*account.trade_asset_types, ", "));
        const bool current = state.current_account && state.current_account->id == account.id;
        out << fmt::format("  {} ({}) - {} {}{}\n", account.id, text_or_unknown(account.account_code),
                           type_word(account.paper_money), asset_types, current ? " *" : "");
    }
}

void report_document(JsonWriter& json, Report report, const AccountState& state) {
    switch (report) {
        case Report::Status: status_document(json, state); return;
        case Report::Positions: positions_document(json, state); return;
        case Report::Orders: orders_document(json, state); return;
        case Report::Accounts: accounts_document(json, state); return;
    }
}

void print_report(Report report, std::ostream& out, const AccountState& state) {
    switch (report) {
        case Report::Status: print_status(out, state); break;
        case Report::Positions: print_positions(out, state); break;
        case Report::Orders: print_orders(out, state); break;
        case Report::Accounts: print_accounts(out, state); break;
    }
}

int run_report(Report report, const Connection& connection, Output& output) {
    const AccountState& state = connection.state;
    if (output.json()) {
        output.document([&](JsonWriter& json) { report_document(json, report, state); });
    } else {
        print_report(report, output.out(), state);
        output.flush();
    }
    if (connection.read_failures.empty()) return 0;
    std::string text;
    for (const auto& failure : connection.read_failures) {
        if (!text.empty()) text += "\n";
        text += fmt::format("Failed to read {}: {}", failure.read, failure.reason);
    }
    return output.fail(Failure::ReadFailed, text, [&](JsonWriter& json) {
        json.key("reads");
        json.begin_array();
        for (const auto& failure : connection.read_failures) write_record(json, failure);
        json.end_array();
    });
}

}  // namespace quennet::cli
