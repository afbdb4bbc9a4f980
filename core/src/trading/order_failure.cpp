#include "trading/order_failure.hpp"

#include <utility>

#include <fmt/format.h>

namespace quennet::trading {

OrderFailure refused(FailureKind kind, std::string_view reason) {
    return {.kind = kind, .message = fmt::format("Refused: {}. Nothing was sent.", reason), .error = std::nullopt};
}

OrderFailure journal_unwritable(std::string_view reason) {
    return refused(FailureKind::Refused, fmt::format("the order journal cannot be written: {}", reason));
}

OrderFailure state_unknown(std::string_view reason, std::optional<CoreError> error,
                           std::optional<std::string> order_id) {
    if (order_id && order_id->empty()) order_id.reset();
    std::string message = order_id ? fmt::format("Order state unknown: {}. The platform gave it id {}. Check "
                                                 "quennet-cli orders before sending it again.",
                                                 reason, *order_id)
                                   : fmt::format("Order state unknown: {}. Check quennet-cli orders before sending it "
                                                 "again.",
                                                 reason);
    return {.kind = FailureKind::StateUnknown,
            .message = std::move(message),
            .error = std::move(error),
            .order_id = std::move(order_id),
            .reason = std::string(reason)};
}

OrderFailure naming_order_id(OrderFailure failure, const std::optional<std::string>& order_id) {
    if (failure.kind != FailureKind::StateUnknown || !order_id || failure.order_id) return failure;
    return state_unknown(failure.reason, std::move(failure.error), order_id);
}

std::string number_text(double value) { return fmt::format("{}", value); }

std::string number_text(const std::optional<double>& value) { return value ? number_text(*value) : "-"; }

}  // namespace quennet::trading
