#pragma once

// The store's records made from stream bodies.

#include <optional>

#include "dxtrade/ws/bodies.hpp"
#include "state/broker_event.hpp"

namespace quennet::dxtrade {

// The store's record for an order-list entry.
[[nodiscard]] ShortLocateRequest to_request(const ShortLocateOrderWire& wire);
// The store's record for an update body; nothing when it carries neither `id` nor `requestId`.
[[nodiscard]] std::optional<ShortLocateRequest> to_request(const ShortLocateUpdateBody& body);
[[nodiscard]] Account to_account(DxTradeAccount wire);

}  // namespace quennet::dxtrade
