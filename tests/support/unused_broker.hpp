#pragma once

// A broker for tests of code that calls a few of its operations: every operation fails with
// "not used here" until a test's own broker overrides the ones it answers.

#include <string>

#include "broker/broker.hpp"

namespace quennet::testing {

class UnusedBroker : public Broker {
public:
    explicit UnusedBroker(std::string name = "test") : name_(std::move(name)) {}

    Result<std::string> place_order(std::string_view, std::string_view, std::string_view, double,
                                    std::optional<double>, std::string_view, std::optional<std::string_view>,
                                    std::optional<std::string_view>) override {
        return unused();
    }
    Result<std::string> cancel_order(std::string_view, std::string_view) override { return unused(); }
    Result<std::string> close_position(std::string_view, std::string_view) override { return unused(); }
    Result<std::vector<SymbolMatch>> search_symbols(std::string_view) override { return unused(); }
    Result<Instrument> get_instrument(std::string_view) override { return unused(); }
    Status switch_account(std::string_view) override { return unused(); }
    Status subscribe_market_data(std::span<const std::string>) override { return unused(); }
    Result<std::vector<Position>> fetch_positions() override { return unused(); }
    Result<std::vector<Order>> fetch_orders() override { return unused(); }
    std::string_view name() const override { return name_; }
    Status request_order_history(std::int64_t, std::int64_t) override { return unused(); }
    Status short_locate_issue(std::string_view, std::int64_t) override { return unused(); }
    Status short_locate_accept(std::string_view) override { return unused(); }
    Status short_locate_decline(std::string_view) override { return unused(); }
    Result<PlacedOrder> send_order(const OrderTicket&) override { return unused(); }
    Result<PlacedOrder> send_close(const Position&, const CloseIds&) override { return unused(); }
    Result<PlacedOrder> send_cancel(std::string_view, std::string_view) override { return unused(); }
    void disconnect() override {}

protected:
    static std::unexpected<CoreError> unused() { return fail(CoreError::config("not used here")); }

private:
    std::string name_;
};

}  // namespace quennet::testing
