#pragma once

// Why an order step ended without going on, as data: its kind, which a front end maps to its own
// exit status and error kind, and the whole text to show.

#include <optional>
#include <string>
#include <string_view>

#include "broker/core_error.hpp"

namespace quennet::trading {

enum class FailureKind {
    AccountGuard,    // the account in use is not the one to trade on, or a live one without both switches
    Refused,         // the order rules (or a stop request) held it back: nothing was sent
    BrokerRejected,  // the broker refused the request or the order: nothing was placed
    StateUnknown,    // the request may have left and nothing says how it ended
    Connection,      // a broker operation failed before anything was placed; `error` is its error
};

struct OrderFailure {
    FailureKind kind = FailureKind::Refused;
    std::string message;             // the text to show, whole
    std::optional<CoreError> error;  // the broker's error behind the failure, where there is one
    // StateUnknown: the id the platform gave the order, which the message names, where it gave one;
    // and the reason alone, which the message is made of.
    std::optional<std::string> order_id;
    std::string reason;
};

// "Refused: <reason>. Nothing was sent."
[[nodiscard]] OrderFailure refused(FailureKind kind, std::string_view reason);

// "Refused: the order journal cannot be written: <reason>. Nothing was sent."
[[nodiscard]] OrderFailure journal_unwritable(std::string_view reason);

// "Order state unknown: <reason>. Check quennet-cli orders before sending it again.", and with the
// id the platform gave the order: "Order state unknown: <reason>. The platform gave it id 700001.
// Check quennet-cli orders before sending it again."
[[nodiscard]] OrderFailure state_unknown(std::string_view reason, std::optional<CoreError> error = std::nullopt,
                                         std::optional<std::string> order_id = std::nullopt);

// A state-unknown failure that names the id the platform gave the order (unchanged without one,
// or when the failure is of another kind).
[[nodiscard]] OrderFailure naming_order_id(OrderFailure failure, const std::optional<std::string>& order_id);

// How numbers read in the order texts: the shortest form that reads back the same ("150", "0.5").
[[nodiscard]] std::string number_text(double value);
[[nodiscard]] std::string number_text(const std::optional<double>& value);  // "-" when absent

}  // namespace quennet::trading
