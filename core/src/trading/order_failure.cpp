#include "trading/order_failure.hpp"

#include <utility>

#include <fmt/format.h>

namespace quennet::trading {

OrderFailure refused(FailureKind kind, std::string_view reason) {
    return {.kind = kind, .message = fmt::format("Refused: {}. Nothing was sent.", reason), .error = std::nullopt};
}

OrderFailure state_unknown(std::string_view reason, std::optional<CoreError> error) {
    return {.kind = FailureKind::StateUnknown,
            .message = fmt::format("Order state unknown: {}. Check quennet-cli orders before sending it again.", reason),
            .error = std::move(error)};
}

std::string number_text(double value) { return fmt::format("{}", value); }

std::string number_text(const std::optional<double>& value) { return value ? number_text(*value) : "-"; }

}  // namespace quennet::trading
