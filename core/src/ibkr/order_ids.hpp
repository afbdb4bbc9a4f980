#pragma once

// How this client keeps its order ids unique: each order it sends names its client id and order
// id in the order reference, which is all a completed order (one that ended, as the gateway
// reports it later) carries of them; the next id is taken above every id of this client's open
// and completed orders as well as the gateway's next valid id.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tws/messages.hpp"

namespace quennet::ibkr {

// The order reference of an order this client sends: "quennet-cli:2001:1004", or with the id of
// the sender's own record of it, "quennet-cli:2001:1004:17".
[[nodiscard]] std::string order_reference(int client_id, int order_id, std::optional<std::int64_t> own_id = std::nullopt);

// The order id an order reference names for this client id; nothing for a reference of another
// client or one this client did not write.
[[nodiscard]] std::optional<int> order_id_in_reference(std::string_view reference, int client_id);

// The lowest id this client's next order may take so that it is above every id of its own open
// orders (by their client id) and completed orders (by their order reference); nothing when it
// has none. The gateway's next valid id is the other floor (the library's counter keeps it).
[[nodiscard]] std::optional<int> first_id_above_own_orders(int client_id, std::span<const tws::OpenOrder> open,
                                                           std::span<const tws::CompletedOrder> completed);

}  // namespace quennet::ibkr
