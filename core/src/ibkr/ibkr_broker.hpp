#pragma once

#include <memory>

#include "broker/broker.hpp"
#include "ibkr/broker_shared.hpp"

namespace quennet::ibkr {

// The Interactive Brokers broker handle. Shared by the front end and the workers; every
// operation may be called from any thread.
class IbkrBroker final : public Broker {
public:
    explicit IbkrBroker(std::shared_ptr<BrokerShared> shared) : shared_(std::move(shared)) {}

    [[nodiscard]] Result<std::string> place_order(std::string_view symbol, std::string_view side,
                                                  std::string_view order_type, double quantity,
                                                  std::optional<double> limit_price, std::string_view time_in_force,
                                                  std::optional<std::string_view> position_effect,
                                                  std::optional<std::string_view> instrument_id) override;
    [[nodiscard]] Result<std::string> cancel_order(std::string_view account_id, std::string_view order_id) override;
    [[nodiscard]] Result<std::string> close_position(std::string_view position_code, std::string_view symbol) override;
    [[nodiscard]] Result<std::vector<SymbolMatch>> search_symbols(std::string_view query) override;
    [[nodiscard]] Result<Instrument> get_instrument(std::string_view symbol) override;
    [[nodiscard]] Status switch_account(std::string_view account_id) override;
    [[nodiscard]] Status subscribe_market_data(std::span<const std::string> symbols) override;
    [[nodiscard]] Result<std::vector<Position>> fetch_positions() override;
    [[nodiscard]] Result<std::vector<Order>> fetch_orders() override;
    [[nodiscard]] std::string_view name() const override { return "ibkr"; }
    [[nodiscard]] Status request_order_history(std::int64_t from_ms, std::int64_t to_ms) override;
    [[nodiscard]] Status short_locate_issue(std::string_view symbol, std::int64_t quantity) override;
    [[nodiscard]] Status short_locate_accept(std::string_view short_locate_order_id) override;
    [[nodiscard]] Status short_locate_decline(std::string_view locate_id) override;
    void disconnect() override;
    [[nodiscard]] Result<PlacedOrder> send_order(const OrderTicket& ticket) override;
    // Refuses a position that is not a US-dollar stock of the selected account, read afresh.
    [[nodiscard]] Status check_closable(const Position& position) override;
    // A market order on the opposite side for the whole position.
    [[nodiscard]] Result<PlacedOrder> send_close(const Position& position, const CloseIds& ids) override;
    // The client's next order id (above this client's completed orders), never handed out again.
    [[nodiscard]] Result<std::optional<std::string>> reserve_order_id() override;
    // "quennet-cli:CLIENT_ID:ORDER_ID:OWN_ID".
    [[nodiscard]] std::optional<std::string> order_reference(std::string_view order_id, std::int64_t own_id) override;
    // Every open order and the orders that ended today, each with its reference; complete.
    [[nodiscard]] Result<OrderLookup> look_up_orders(const std::vector<Order>& snapshot) override;
    // Sends the cancel and waits as cancel_order does.
    [[nodiscard]] Result<PlacedOrder> send_cancel(std::string_view account_id, std::string_view order_id) override;

    [[nodiscard]] const std::shared_ptr<BrokerShared>& shared() const { return shared_; }

private:
    // The client's next order id, above this client's completed orders the first time.
    int take_order_id(const tws::Client& client);
    std::shared_ptr<BrokerShared> shared_;
};

}  // namespace quennet::ibkr
