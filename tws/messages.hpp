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

// A message this library recognises but does not decode (executions, commission reports, bond
// details, completed orders) or does not know at all. Carries the message id.
struct Skipped {
    int message_id = 0;
    bool operator==(const Skipped&) const = default;
};

// Every message the gateway can send, decoded.
using Incoming = std::variant<ManagedAccounts, NextValidId, Notice, Position, PositionEnd, OpenOrder, OrderStatus,
                              OpenOrderEnd, AccountSummaryRow, AccountSummaryEnd, PnL, SymbolSamples, ContractData,
                              ContractDataEnd, CurrentTime, Skipped>;

// Items of the subscriptions the client hands out.
using PositionUpdate = std::variant<Position, PositionEnd>;
using AccountSummaryUpdate = std::variant<AccountSummaryRow, AccountSummaryEnd>;
// Order traffic: open orders, statuses, the end of an open-orders answer, notices that name an
// order, and skipped kinds (executions, commission reports).
using OrderUpdate = std::variant<OpenOrder, OrderStatus, OpenOrderEnd, Notice, Skipped>;

}  // namespace quennet::tws
