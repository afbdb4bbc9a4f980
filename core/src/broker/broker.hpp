#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "broker/core_error.hpp"
#include "broker/order_ticket.hpp"
#include "broker/symbol_match.hpp"
#include "model/instrument.hpp"
#include "model/order.hpp"
#include "model/position.hpp"

namespace quennet {

// The operations both connectors offer. Implementations are safe to call from any thread.
class Broker {
public:
    virtual ~Broker() = default;

    [[nodiscard]] virtual Result<std::string> place_order(std::string_view symbol, std::string_view side,
                                                          std::string_view order_type, double quantity,
                                                          std::optional<double> limit_price,
                                                          std::string_view time_in_force,
                                                          std::optional<std::string_view> position_effect,
                                                          std::optional<std::string_view> instrument_id) = 0;
    [[nodiscard]] virtual Result<std::string> cancel_order(std::string_view account_id,
                                                           std::string_view order_id) = 0;
    [[nodiscard]] virtual Result<std::string> close_position(std::string_view position_code,
                                                             std::string_view symbol) = 0;
    [[nodiscard]] virtual Result<std::vector<SymbolMatch>> search_symbols(std::string_view query) = 0;
    [[nodiscard]] virtual Result<Instrument> get_instrument(std::string_view symbol) = 0;
    [[nodiscard]] virtual Status switch_account(std::string_view account_id) = 0;
    [[nodiscard]] virtual Status subscribe_market_data(std::span<const std::string> symbols) = 0;
    [[nodiscard]] virtual Result<std::vector<Position>> fetch_positions() = 0;
    [[nodiscard]] virtual Result<std::vector<Order>> fetch_orders() = 0;
    [[nodiscard]] virtual std::string_view name() const = 0;
    [[nodiscard]] virtual Status request_order_history(std::int64_t from_ms, std::int64_t to_ms) = 0;
    [[nodiscard]] virtual Status short_locate_issue(std::string_view symbol, std::int64_t quantity) = 0;
    [[nodiscard]] virtual Status short_locate_accept(std::string_view short_locate_order_id) = 0;
    [[nodiscard]] virtual Status short_locate_decline(std::string_view locate_id) = 0;
    virtual void disconnect() = 0;

    // ---- order entry that must not send anything twice ----
    // Every request below leaves at most once: nothing is retried and no connection is reused for
    // it. A failure after the request may have left is tagged ErrorStep::OrderStateUnknown; an
    // answer refusing it, ErrorStep::BrokerRejected; anything else placed nothing.

    // The platform's own check of the order, which never places it; nullopt where there is none.
    [[nodiscard]] virtual Result<std::optional<OrderCheck>> check_order(const OrderTicket&) { return std::nullopt; }
    // Sends the order (without any check of its own first).
    [[nodiscard]] virtual Result<PlacedOrder> send_order(const OrderTicket& ticket) = 0;
    // Refuses a position this broker cannot close (checked before anything is sent).
    [[nodiscard]] virtual Status check_closable(const Position&) { return {}; }
    // Sends the close of the whole position (under `ids` where they were reserved).
    [[nodiscard]] virtual Result<PlacedOrder> send_close(const Position& position, const CloseIds& ids) = 0;
    // Sends the cancel of an order of `account_id`; the broker's confirmation comes on the event stream.
    [[nodiscard]] virtual Result<PlacedOrder> send_cancel(std::string_view account_id, std::string_view order_id) = 0;

    // ---- the ids an order is sent under, reserved so that a record of it names them first ----
    // A fresh request id for an order, or for the close of a whole position, drawn as the broker's
    // own client draws it; nothing for a broker without request ids. Draws may repeat: the caller
    // keeps what it used.
    enum class RequestFor { Order, Close };
    [[nodiscard]] virtual std::optional<std::string> new_request_id(RequestFor what) {
        (void)what;
        return std::nullopt;
    }
    // The order id the next order goes out under, taken now and never handed out again; nothing
    // for a broker that names the order itself.
    [[nodiscard]] virtual Result<std::optional<std::string>> reserve_order_id() { return std::nullopt; }
    // The reference an order with the reserved `order_id` carries at the broker, naming the
    // caller's own record `own_id`; nothing for a broker without references.
    [[nodiscard]] virtual std::optional<std::string> order_reference(std::string_view order_id, std::int64_t own_id) {
        (void)order_id;
        (void)own_id;
        return std::nullopt;
    }
    // The account's orders as the broker knows them now (see OrderLookup). By default the orders
    // of `snapshot`, which prove nothing by their absence.
    [[nodiscard]] virtual Result<OrderLookup> look_up_orders(const std::vector<Order>& snapshot) {
        return OrderLookup{.orders = snapshot, .complete = false};
    }
};

}  // namespace quennet
