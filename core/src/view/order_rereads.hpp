#pragma once

// Reads every open order of a connection again now and then, for a connection whose event stream
// carries the changes of its own orders only (Connection::order_reread_period): an order placed or
// cancelled elsewhere shows up that way. The reads run on a thread of their own and never go
// through the event stream; the one following the account folds the newest into its AccountView.

#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "broker/connection.hpp"
#include "model/order.hpp"

namespace quennet {

// One finished read: every open order, and when it was asked for.
struct OrderReread {
    std::vector<Order> orders;
    std::chrono::steady_clock::time_point asked_at;
};

class OrderRereads {
public:
    // Starts reading when the connection asks for it (the first read one period from now);
    // otherwise does nothing.
    explicit OrderRereads(const Connection& connection);
    ~OrderRereads();
    OrderRereads(const OrderRereads&) = delete;
    OrderRereads& operator=(const OrderRereads&) = delete;

    [[nodiscard]] bool active() const { return shared_ != nullptr; }
    // The newest read that finished since the last call; a failed read gives none.
    [[nodiscard]] std::optional<OrderReread> take();

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace quennet
