// Order placement, cancellation and the refused close-position of the broker handle.
#include <variant>

#include <fmt/format.h>

#include "ibkr/ibkr_broker.hpp"
#include "ibkr/mapping.hpp"
#include "tws/protocol.hpp"

namespace quennet::ibkr {
namespace {

bool is_cancelled_status(const std::string& status) { return status == "Cancelled" || status == "ApiCancelled"; }

// A gateway error for the order, as opposed to the "order cancelled" notice and warnings.
bool is_refusal(const tws::Notice& notice) {
    return !notice.is_warning() && notice.code != tws::protocol::kCodeOrderCancelled;
}

}  // namespace

Result<std::string> IbkrBroker::place_order(std::string_view symbol, std::string_view side,
                                            std::string_view order_type, double quantity,
                                            std::optional<double> limit_price, std::string_view time_in_force,
                                            std::optional<std::string_view>, std::optional<std::string_view>) {
    const tws::Contract contract = tws::Contract::stock(std::string(symbol));
    if (order_type != "MARKET" && order_type != "LIMIT") {
        return fail(CoreError::config(fmt::format("Unsupported order type: {}", order_type)));
    }
    if (order_type == "LIMIT" && !limit_price) return fail(CoreError::config("Limit price required for LIMIT orders"));
    // Only the two exact side texts are accepted; anything else would silently become a sell.
    auto action = order_action(side);
    if (!action) return fail(CoreError::config(fmt::format("Invalid order side: {}", side)));

    tws::Order order = order_type == "MARKET" ? tws::Order::market(*action, quantity)
                                              : tws::Order::limit(*action, quantity, *limit_price);
    order.tif = placement_time_in_force(time_in_force);
    order.account = shared_->account();

    auto client = shared_->client();
    if (!client) return fail(client.error());
    const int order_id = client->next_order_id();
    if (auto placed = client->place_order(order_id, contract, order); !placed) {
        return fail(CoreError::config(fmt::format("Failed to place order: {}", placed.error().message())));
    }
    return fmt::format("Order {} submitted", order_id);
}

Result<std::string> IbkrBroker::cancel_order(std::string_view, std::string_view order_id_text) {
    auto order_id = parse_order_id(order_id_text);
    if (!order_id) return fail(CoreError::config(fmt::format("Invalid order ID: {}", order_id_text)));
    auto client = shared_->client();
    if (!client) return fail(client.error());
    auto responses = client->cancel_order(*order_id);
    if (!responses) {
        return fail(CoreError::config(fmt::format("Failed to cancel order: {}", responses.error().message())));
    }
    // Until the order shows as cancelled. A gateway error for the order before that means the
    // cancel was refused; a stream that ends (or times out) without either keeps the confirmation.
    for (;;) {
        auto item = responses->next();
        if (!item) {
            if (item.error().kind() == tws::ErrorKind::Gateway) {
                return fail(CoreError::config(fmt::format("Failed to cancel order: {}", item.error().message())));
            }
            break;
        }
        if (const auto* status = std::get_if<tws::OrderStatus>(&*item); status && is_cancelled_status(status->status)) {
            break;
        }
        if (const auto* notice = std::get_if<tws::Notice>(&*item); notice && is_refusal(*notice)) {
            return fail(CoreError::config(
                fmt::format("Failed to cancel order: error {}: {}", notice->code, notice->message)));
        }
    }
    return fmt::format("Order {} cancelled", *order_id);
}

Result<std::string> IbkrBroker::close_position(std::string_view position_code, std::string_view) {
    return fail(CoreError::config(fmt::format("Use close_symbol_position for {} instead", position_code)));
}

}  // namespace quennet::ibkr
