#pragma once

// The guards an order passes before it may be sent: the account guard (with the live double
// guard) and the size guard against a slipped finger. Each says why it would hold the order back;
// the preview shows the reasons and the check step refuses to send while there is any.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "state/account_state.hpp"
#include "trading/order_failure.hpp"
#include "trading/order_request.hpp"

namespace quennet::trading {

// One reason not to send, and whose it is: FailureKind::AccountGuard or FailureKind::Refused.
struct Refusal {
    FailureKind kind = FailureKind::Refused;
    std::string reason;

    bool operator==(const Refusal&) const = default;
};

// The account an order goes to and what the account guard says of sending to it.
struct AccountInUse {
    std::string id;
    bool live = false;  // not known to be a paper account
    std::vector<Refusal> refusals;
};

// The account guard: the account in use must be exactly the configured one, or, with none
// configured, the login's only account; a live account takes allow_live in the configuration and
// the user's `live_switch` both. Fails (with the reason) when the broker named no account in use.
[[nodiscard]] std::expected<AccountInUse, std::string> account_guard(const AccountState& state,
                                                                     const AccountConfig& config, bool live_switch);

// The size guard: a quantity over the limit, a value over the limit, or no value at all (`no_price`
// says why; empty: "no price"). A close and a cancel are never held back by it, nor an order the
// user marked large.
[[nodiscard]] std::vector<Refusal> size_guard(OrderAction action, double quantity, std::optional<double> value,
                                              std::string_view no_price, bool large, const OrderLimits& limits);

}  // namespace quennet::trading
