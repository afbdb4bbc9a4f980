// Order placement, cancellation and closing of the broker handle.
#include <chrono>
#include <cmath>
#include <variant>

#include <fmt/format.h>

#include "ibkr/ibkr_broker.hpp"
#include "ibkr/mapping.hpp"
#include "ibkr/order_ids.hpp"
#include "ibkr/reads.hpp"
#include "ibkr/records.hpp"
#include "platform/diag.hpp"

namespace quennet::ibkr {
namespace {

bool is_cancelled_status(const std::string& status) { return status == "Cancelled" || status == "ApiCancelled"; }

// Refusals of the library that come before a byte is written (a reconnect under way among them:
// an order is never held back to go out on the next connection); any other failure of a send may
// have left part or all of the message on the wire.
bool refused_before_sending(const tws::Error& error) {
    return error.kind() == tws::ErrorKind::InvalidArgument || error.kind() == tws::ErrorKind::UnsupportedVersion ||
           error.kind() == tws::ErrorKind::NotConnected || error.kind() == tws::ErrorKind::Reconnecting;
}

ErrorStep step_of_send_failure(const tws::Error& error) {
    return refused_before_sending(error) ? ErrorStep::Connection : ErrorStep::OrderStateUnknown;
}

// Raises the client's next order id above this client's completed orders. A read that fails
// leaves the gateway's next valid id to stand alone (it refuses a used id with error 103).
void skip_ids_of_completed_orders(const tws::Client& client) {
    auto completed = client.completed_orders();
    if (!completed) {
        diag::line(diag::Switch::Debug, "[ibkr] failed to read completed orders: {}", completed.error().message());
        return;
    }
    if (auto floor = first_id_above_own_orders(client.client_id(), {}, *completed)) {
        client.skip_order_ids_below(*floor);
    }
}

}  // namespace

Result<PlacedOrder> IbkrBroker::send_order(const OrderTicket& ticket) {
    const tws::Contract contract = tws::Contract::stock(std::string(ticket.symbol));
    if (ticket.order_type != "MARKET" && ticket.order_type != "LIMIT") {
        return fail(CoreError::config(fmt::format("Unsupported order type: {}", ticket.order_type)));
    }
    if (ticket.order_type == "LIMIT" && !ticket.limit_price) {
        return fail(CoreError::config("Limit price required for LIMIT orders"));
    }
    // Only the two exact side texts are accepted; anything else would silently become a sell.
    auto action = order_action(ticket.side);
    if (!action) return fail(CoreError::config(fmt::format("Invalid order side: {}", ticket.side)));

    tws::Order order = ticket.order_type == "MARKET" ? tws::Order::market(*action, ticket.quantity)
                                                     : tws::Order::limit(*action, ticket.quantity, *ticket.limit_price);
    order.tif = placement_time_in_force(ticket.time_in_force);
    order.account = shared_->account();

    std::optional<int> reserved;
    if (ticket.order_id) {
        reserved = parse_order_id(*ticket.order_id);
        if (!reserved) return fail(CoreError::config(fmt::format("Invalid order ID: {}", *ticket.order_id)));
    }
    auto client = shared_->client();
    if (!client) return fail(std::move(client.error()).at_step(ErrorStep::Connection));
    // A taken id is never handed out again, whatever becomes of this order, and the library sends
    // the order once: nothing queues it for a later connection.
    const int order_id = reserved ? *reserved : take_order_id(*client);
    order.order_ref =
        ticket.order_ref ? std::string(*ticket.order_ref) : ibkr::order_reference(client->client_id(), order_id);
    if (auto placed = client->place_order(order_id, contract, order); !placed) {
        return fail(CoreError::config(fmt::format("Failed to place order: {}", placed.error().message()))
                        .at_step(step_of_send_failure(placed.error())));
    }
    return PlacedOrder{.answer = fmt::format("Order {} submitted", order_id),
                       .order_id = std::to_string(order_id),
                       .request_id = {},
                       .on_wire = std::chrono::system_clock::now()};
}

int IbkrBroker::take_order_id(const tws::Client& client) {
    // The orders of this client that ended today hold ids the gateway's next valid id may not
    // have gone past (its open orders were seen while connecting): the first order goes above them.
    shared_->before_first_order([&client] { skip_ids_of_completed_orders(client); });
    return client.next_order_id();
}

Result<std::optional<std::string>> IbkrBroker::reserve_order_id() {
    auto client = shared_->client();
    if (!client) return fail(std::move(client.error()).at_step(ErrorStep::Connection));
    return std::optional<std::string>(std::to_string(take_order_id(*client)));
}

std::optional<std::string> IbkrBroker::order_reference(std::string_view order_id_text, std::int64_t own_id) {
    auto order_id = parse_order_id(order_id_text);
    auto client = shared_->client();
    if (!order_id || !client) return std::nullopt;
    return ibkr::order_reference(client->client_id(), *order_id, own_id);
}

Result<OrderLookup> IbkrBroker::look_up_orders(const std::vector<Order>&) {
    auto client = shared_->client();
    if (!client) return fail(std::move(client.error()).at_step(ErrorStep::Connection));
    auto open = read_open_orders(*client);
    if (open.failed()) return fail(CoreError::config(fmt::format("Failed to read the open orders: {}", *open.failure)));
    auto completed = client->completed_orders();
    if (!completed)
        return fail(CoreError::config(fmt::format("Failed to read the completed orders: {}", completed.error().message())));
    OrderLookup lookup{.orders = std::move(open.value), .complete = true};
    for (const auto& order : *completed) {
        Order record = completed_order_record(order);
        // This client's own completed orders name their order id in their reference.
        if (auto id = order_id_in_reference(order.order.order_ref, client->client_id()))
            record.order_id = record.order_chain_id = std::to_string(*id);
        lookup.orders.push_back(std::move(record));
    }
    return lookup;
}

Result<std::string> IbkrBroker::place_order(std::string_view symbol, std::string_view side,
                                            std::string_view order_type, double quantity,
                                            std::optional<double> limit_price, std::string_view time_in_force,
                                            std::optional<std::string_view>, std::optional<std::string_view>) {
    // The library's defaults: no order reference.
    auto placed = send_order({.symbol = symbol,
                              .side = side,
                              .order_type = order_type,
                              .quantity = quantity,
                              .limit_price = limit_price,
                              .time_in_force = time_in_force,
                              .order_ref = std::string_view()});
    if (!placed) return fail(std::move(placed.error()));
    return std::move(placed->answer);
}

Result<PlacedOrder> IbkrBroker::send_cancel(std::string_view, std::string_view order_id_text) {
    auto order_id = parse_order_id(order_id_text);
    if (!order_id) return fail(CoreError::config(fmt::format("Invalid order ID: {}", order_id_text)));
    auto client = shared_->client();
    if (!client) return fail(std::move(client.error()).at_step(ErrorStep::Connection));
    auto responses = client->cancel_order(*order_id);
    if (!responses) {
        return fail(CoreError::config(fmt::format("Failed to cancel order: {}", responses.error().message()))
                        .at_step(step_of_send_failure(responses.error())));
    }
    // Until the order shows as cancelled. A gateway error for the order before that means the
    // cancel was refused; a stream that ends (or times out) without either keeps the confirmation.
    std::optional<std::string> seen;
    for (;;) {
        auto item = responses->next();
        if (!item) {
            if (item.error().kind() == tws::ErrorKind::Gateway) {
                return fail(CoreError::config(fmt::format("Failed to cancel order: {}", item.error().message()))
                                .at_step(ErrorStep::BrokerRejected));
            }
            break;
        }
        if (const auto* status = std::get_if<tws::OrderStatus>(&*item); status && is_cancelled_status(status->status)) {
            seen = map_order_status(status->status);
            break;
        }
        if (const auto* notice = std::get_if<tws::Notice>(&*item); notice && is_order_refusal(*notice)) {
            return fail(CoreError::config(fmt::format("Failed to cancel order: error {}: {}", notice->code, notice->message))
                            .at_step(ErrorStep::BrokerRejected));
        }
    }
    return PlacedOrder{.answer = fmt::format("Order {} cancelled", *order_id),
                       .order_id = std::to_string(*order_id),
                       .request_id = {},
                       .status = std::move(seen)};
}

Result<std::string> IbkrBroker::cancel_order(std::string_view account_id, std::string_view order_id_text) {
    auto sent = send_cancel(account_id, order_id_text);
    if (!sent) return fail(std::move(sent.error()));
    return std::move(sent->answer);
}

Result<std::string> IbkrBroker::close_position(std::string_view position_code, std::string_view) {
    return fail(CoreError::config(fmt::format("Use close_symbol_position for {} instead", position_code)));
}

Status IbkrBroker::check_closable(const Position& position) {
    const std::string symbol = position.symbol.value_or("?");
    const std::string con_id =
        position.position_key && position.position_key->instrument_id ? *position.position_key->instrument_id : "";
    auto client = shared_->client();
    if (!client) return fail(std::move(client.error()).at_step(ErrorStep::Connection));
    // The position as the gateway reports it now, with its whole contract.
    auto read = read_gateway_positions(*client, shared_->account());
    if (read.failed()) {
        return fail(CoreError::config(fmt::format("Cannot check the position {}: {}", symbol, *read.failure))
                        .at_step(ErrorStep::ReadFailed));
    }
    for (const tws::Position& p : read.value) {
        if (std::to_string(p.contract.con_id) != con_id) continue;
        if (p.contract.sec_type == "STK" && p.contract.currency == "USD") return {};
        return fail(CoreError::config(fmt::format(
            "The position in {} (contract {}) is {} in {}: only US-dollar stock positions can be closed here, "
            "since a close is sent as a US-dollar stock order on SMART",
            symbol, con_id, security_type_name(p.contract.sec_type), p.contract.currency.empty() ? "?" : p.contract.currency)));
    }
    return fail(CoreError::config(fmt::format("The position in {} (contract {}) is no longer open", symbol, con_id)));
}

Result<PlacedOrder> IbkrBroker::send_close(const Position& position, const CloseIds& ids) {
    const double size = position.quantity.value_or(0.0);
    if (size == 0.0 || !position.symbol) return fail(CoreError::config("The position has no size to close"));
    return send_order({.symbol = *position.symbol,
                       .side = size > 0 ? "SELL" : "BUY",
                       .order_type = "MARKET",
                       .quantity = std::fabs(size),
                       .time_in_force = "DAY",
                       .order_id = ids.order_id,
                       .order_ref = ids.order_ref});
}

}  // namespace quennet::ibkr
