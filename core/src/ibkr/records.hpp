#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "broker/symbol_match.hpp"
#include "model/account_metrics.hpp"
#include "model/instrument.hpp"
#include "model/order.hpp"
#include "model/position.hpp"
#include "state/broker_event.hpp"
#include "tws/messages.hpp"

namespace quennet::ibkr {

// The account record for a managed account code ("DU..." codes are paper accounts).
[[nodiscard]] Account account_record(std::string_view code);

// True when a TWS position belongs to the account and its size is not 0 (a size that is not a
// number is kept).
[[nodiscard]] bool keep_position(const tws::Position& position, std::string_view account);

// The position record for one TWS position.
[[nodiscard]] Position position_record(const tws::Position& position);

// The order record for one open order and, when known, its latest status. Beside the record's
// fields (Order::detail): the stop price (the aux price of a stop type) and the status's figures.
[[nodiscard]] Order order_record(const tws::OpenOrder& open_order, const tws::OrderStatus* status);

// A completed order (one that ended today) as an order record. It has no order id of its own: the
// gateway names it by its reference alone.
[[nodiscard]] Order completed_order_record(const tws::CompletedOrder& completed);

// Keeps a status that came after the order's record was made beside the record's fields
// (Order::detail); the record's own fields stay as they were made.
void apply_later_status(Order& order, const tws::OrderStatus& status);

// A gateway error that refuses the order it names (a rejection, a refused cancel), as opposed to
// the "order cancelled" notice, warnings and notices that name no order.
[[nodiscard]] bool is_order_refusal(const tws::Notice& notice);

// The open orders and latest statuses seen so far, by order id. Nothing is ever removed, so a
// filled or cancelled order stays known for later statuses.
class OrderBook {
public:
    // Stores the status. Returns the order converted with it when its open order is known.
    [[nodiscard]] std::optional<Order> on_status(tws::OrderStatus status);
    // Stores the open order and returns it converted with its stored status, if any.
    [[nodiscard]] Order on_open_order(tws::OpenOrder open_order);

private:
    std::unordered_map<int, tws::OpenOrder> open_orders_;
    std::unordered_map<int, tws::OrderStatus> statuses_;
};

// The 30 tags the account-summary request asks for, in request order.
[[nodiscard]] const std::vector<std::string>& summary_tags();

// Account-summary values of one account, gathered row by row.
class SummaryValues {
public:
    explicit SummaryValues(std::string account) : account_(std::move(account)) {}

    // Keeps the row when it belongs to the account and its value is a number; a later row for
    // the same tag replaces the earlier value. The currency is ignored.
    void add(const tws::AccountSummaryRow& row);

    // The metrics from the gathered values; nullopt when nothing usable arrived.
    [[nodiscard]] std::optional<AccountMetrics> metrics() const;

private:
    [[nodiscard]] std::optional<double> value(std::string_view tag) const;

    std::string account_;
    std::unordered_map<std::string, double> values_;
};

// The metrics a P&L update produces: the summary's fields (all absent without one), then the
// update's figures (a realised P&L the update lacks is 0.0, marked day_closed_pl_unsent).
[[nodiscard]] AccountMetrics pnl_metrics(const std::optional<AccountMetrics>& summary, const tws::PnL& update);

// One symbol-search result.
[[nodiscard]] SymbolMatch symbol_match(const tws::ContractDescription& description);

// The instrument record for one contract-details answer.
[[nodiscard]] Instrument instrument_record(const tws::ContractDetails& details);

}  // namespace quennet::ibkr
