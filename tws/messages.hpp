#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tws/contract.hpp"
#include "tws/decimal.hpp"
#include "tws/order.hpp"

namespace quennet::tws {

// managedAccounts: the account codes of the login, in the gateway's order (empty items dropped).
struct ManagedAccounts {
    std::vector<std::string> accounts;
    bool operator==(const ManagedAccounts&) const = default;
};

// nextValidId: the lowest order id the gateway will accept next.
struct NextValidId {
    int order_id = 0;
    bool operator==(const NextValidId&) const = default;
};

// An error message: id is a request id, an order id, or -1 for connection-level notices.
struct Notice {
    int id = -1;
    int code = 0;
    std::string message;  // "\uXXXX" escapes decoded
    std::string advanced_order_reject_json;

    // True for warnings and notices that do not end the request they name.
    [[nodiscard]] bool is_warning() const;
    bool operator==(const Notice&) const = default;
};

struct Position {
    std::string account;
    Contract contract;
    Decimal position;  // signed; negative for a short position
    double avg_cost = 0.0;
    bool operator==(const Position&) const = default;
};

struct PositionEnd {
    bool operator==(const PositionEnd&) const = default;
};

struct OpenOrderEnd {
    bool operator==(const OpenOrderEnd&) const = default;
};

// completedOrder: an order that ended today (filled, cancelled or rejected). The message carries
// no order id and no client id: `order.order_id` and `order.client_id` stay 0, and `order.perm_id`
// names the order. `order.order_ref` is the reference the order was sent with.
struct CompletedOrder {
    Contract contract;
    Order order;
    std::string status;            // the order state's status ("Filled", "Cancelled", "Inactive", ...)
    Decimal filled_quantity;
    std::string auto_cancel_date;
    int ref_futures_con_id = 0;
    std::string shareholder;
    bool imbalance_only = false;
    bool route_marketable_to_bbo = false;
    std::int64_t parent_perm_id = 0;
    std::string completed_time;    // "20250102 10:15:00 America/New_York"
    std::string completed_status;  // why it ended, in the gateway's words
    bool operator==(const CompletedOrder&) const = default;
};

struct CompletedOrdersEnd {
    bool operator==(const CompletedOrdersEnd&) const = default;
};

struct AccountSummaryRow {
    int request_id = 0;
    std::string account;
    std::string tag;
    std::string value;  // as sent: "100000.00", "INDIVIDUAL", ...
    std::string currency;
    bool operator==(const AccountSummaryRow&) const = default;
};

struct AccountSummaryEnd {
    int request_id = 0;
    bool operator==(const AccountSummaryEnd&) const = default;
};

// pnl. A figure is absent when the negotiated version does not carry it (unrealized below 129,
// realized below 135) or when the gateway sent it as unset.
struct PnL {
    int request_id = 0;
    std::optional<double> daily_pnl;
    std::optional<double> unrealized_pnl;
    std::optional<double> realized_pnl;
    bool operator==(const PnL&) const = default;
};

struct SymbolSamples {
    int request_id = 0;
    std::vector<ContractDescription> descriptions;
    bool operator==(const SymbolSamples&) const = default;
};

struct ContractData {
    int request_id = 0;
    ContractDetails details;
    bool operator==(const ContractData&) const = default;
};

struct ContractDataEnd {
    int request_id = 0;
    bool operator==(const ContractDataEnd&) const = default;
};

struct CurrentTime {
    std::int64_t epoch_seconds = 0;
    bool operator==(const CurrentTime&) const = default;
};

// tickPrice: one price of a market-data request, by tick type (protocol::tick: bid, ask, last and
// their delayed kinds, among others). A price of -1 means there is none now (an empty book
// side). `size` is the size that goes with the price (bid size with the bid, ...), unset for
// kinds without one.
struct TickPrice {
    int request_id = 0;
    int tick_type = 0;
    double price = 0.0;
    Decimal size;
    int attributes = 0;  // bit 0: can auto-execute, bit 1: past limit, bit 2: pre-open
    bool operator==(const TickPrice&) const = default;
};

// tickSize: a size on its own (bid size, ask size, last size, volume, ...).
struct TickSize {
    int request_id = 0;
    int tick_type = 0;
    Decimal size;
    bool operator==(const TickSize&) const = default;
};

// tickString: a text tick, e.g. the last trade's time (protocol::tick::kLastTimestamp).
struct TickString {
    int request_id = 0;
    int tick_type = 0;
    std::string value;
    bool operator==(const TickString&) const = default;
};

// tickGeneric: a number tick (halted, shortable, ...).
struct TickGeneric {
    int request_id = 0;
    int tick_type = 0;
    double value = 0.0;
    bool operator==(const TickGeneric&) const = default;
};

// Which data a market-data request gets: chosen for the connection with
// Client::set_market_data_type, reported per request by the gateway.
enum class MarketDataType : int { Live = 1, Frozen = 2, Delayed = 3, DelayedFrozen = 4 };

// marketDataType: the kind of data a request delivers from now on.
struct MarketDataTypeUpdate {
    int request_id = 0;
    int type = 0;  // a MarketDataType value
    bool operator==(const MarketDataTypeUpdate&) const = default;
};

// tickReqParams: the minimum tick and BBO exchange of a market-data request.
struct TickReqParams {
    int request_id = 0;
    double min_tick = 0.0;
    std::string bbo_exchange;
    int snapshot_permissions = 0;
    bool operator==(const TickReqParams&) const = default;
};

// tickSnapshotEnd: a snapshot request has sent everything.
struct TickSnapshotEnd {
    int request_id = 0;
    bool operator==(const TickSnapshotEnd&) const = default;
};

// A message this library recognises but does not decode (executions, commission reports, bond
// details) or does not know at all. Carries the message id.
struct Skipped {
    int message_id = 0;
    bool operator==(const Skipped&) const = default;
};

// Every message the gateway can send, decoded.
using Incoming = std::variant<ManagedAccounts, NextValidId, Notice, Position, PositionEnd, OpenOrder, OrderStatus,
                              OpenOrderEnd, AccountSummaryRow, AccountSummaryEnd, PnL, SymbolSamples, ContractData,
                              ContractDataEnd, CurrentTime, TickPrice, TickSize, TickString, TickGeneric,
                              MarketDataTypeUpdate, TickReqParams, TickSnapshotEnd, CompletedOrder, CompletedOrdersEnd,
                              Skipped>;

// Items of the subscriptions the client hands out.
using PositionUpdate = std::variant<Position, PositionEnd>;
using AccountSummaryUpdate = std::variant<AccountSummaryRow, AccountSummaryEnd>;
// Order traffic: open orders, statuses, the end of an open-orders answer, notices that name an
// order, and skipped kinds (executions, commission reports).
using OrderUpdate = std::variant<OpenOrder, OrderStatus, OpenOrderEnd, Notice, Skipped>;
// Market data of one request: ticks, the data type in effect, the request's parameters, the end
// of a snapshot, and warnings that name the request (10167 delayed data shown, 10090 part of
// the data not subscribed).
using MarketDataUpdate = std::variant<TickPrice, TickSize, TickString, TickGeneric, MarketDataTypeUpdate,
                                      TickReqParams, TickSnapshotEnd, Notice>;

}  // namespace quennet::tws
