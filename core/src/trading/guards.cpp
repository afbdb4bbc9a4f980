#include "trading/guards.hpp"

#include <fmt/format.h>

namespace quennet::trading {

std::expected<AccountInUse, std::string> account_guard(const AccountState& state, const AccountConfig& config,
                                                       bool live_switch) {
    if (!state.current_account) return std::unexpected(std::string("the broker named no account in use"));
    AccountInUse in_use{.id = state.current_account->id, .live = state.current_account->paper_money != true, .refusals = {}};
    const auto& configured = config.id;
    if (configured && *configured != in_use.id) {
        in_use.refusals.push_back(
            {FailureKind::AccountGuard,
             fmt::format("the account in use is {}, not the configured account {}", in_use.id, *configured)});
    } else if (!configured && state.accounts.size() > 1) {
        std::vector<std::string_view> ids;
        ids.reserve(state.accounts.size());
        for (const auto& account : state.accounts) ids.push_back(account.id);
        in_use.refusals.push_back(
            {FailureKind::AccountGuard,
             fmt::format("no account is configured and the login has several ({}); set [account] id", fmt::join(ids, ", "))});
    }
    if (in_use.live && !(live_switch && config.allow_live)) {
        in_use.refusals.push_back(
            {FailureKind::AccountGuard,
             fmt::format("{} is a live account: sending to it needs --live as well as allow_live", in_use.id)});
    }
    return in_use;
}

std::vector<Refusal> size_guard(OrderAction action, double quantity, std::optional<double> value,
                                std::string_view no_price, bool large, const OrderLimits& limits) {
    std::vector<Refusal> refusals;
    // Reducing a position is never blocked by it.
    if (action == OrderAction::Close || action == OrderAction::Cancel || large) return refusals;
    if (quantity > limits.max_quantity)
        refusals.push_back({FailureKind::Refused, fmt::format("the quantity {} is over {} (add --large to send it)",
                                                              number_text(quantity), number_text(limits.max_quantity))});
    if (value && *value > limits.max_value)
        refusals.push_back({FailureKind::Refused, fmt::format("the order's value {:.2f} is over {} (add --large to send it)",
                                                              *value, number_text(limits.max_value))});
    if (!value)
        refusals.push_back({FailureKind::Refused, fmt::format("{}, so the order's value is unknown (add --large to send it)",
                                                              no_price.empty() ? std::string_view("no price") : no_price)});
    return refusals;
}

}  // namespace quennet::trading
