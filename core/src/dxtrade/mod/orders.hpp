#pragma once

// Order entry pieces that need no connection: request ids, the single-order payload and the
// close-position body. The connector's place_order, cancel_order and close_position (orders.cpp)
// send them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "broker/core_error.hpp"
#include "broker/order_ticket.hpp"

namespace quennet::dxtrade {


// Only "BUY" and "SELL" (exact) are order sides; anything else is refused with the configuration
// kind and "Invalid order side: {side}" before a request is sent.
[[nodiscard]] Status check_order_side(std::string_view side);

// 1000..9999 from a UUID's 16 bytes read as one big-endian 128-bit number, modulo 9000, plus 1000.
[[nodiscard]] int request_number(const std::array<std::uint8_t, 16>& uuid_bytes);

// "gwt-uid-{number}-{suffix}" with the number drawn from a fresh version-4 UUID.
[[nodiscard]] std::string request_id(std::string_view suffix);

// A fresh version-4 UUID, lower-case and hyphenated.
[[nodiscard]] std::string random_uuid_text();

// A decimal signed 64-bit integer with an optional leading '+' or '-' and nothing else.
[[nodiscard]] std::optional<std::int64_t> parse_instrument_id(std::string_view text);

// The single-order payload, members in ascending name order and without white space. The
// quantity carries the side's sign; `limitPrice` only for LIMIT and STOP_LIMIT orders with a
// price; `route` only with a default route; `instrumentId` only when the id reads as an integer.
[[nodiscard]] std::string order_payload(const OrderTicket& ticket, std::string_view account_id,
                                        const std::optional<std::string>& route, std::string_view request_id);

// The close-position body: {"positionKey":{"accountId",..,"positionCode",..,"symbol",..},"requestId":..}
// in that field order; `accountId` is left out without an account.
[[nodiscard]] std::string close_position_body(const std::optional<std::string>& account_id,
                                              std::string_view position_code, std::string_view symbol,
                                              std::string_view request_id);

// What an order or close answer says about the order.
struct OrderAnswer {
    std::optional<std::string> order_id;        // "orderId"
    std::optional<std::string> order_chain_id;  // "orderChainId"
};

// The order id an order or close answer names: its "orderId", else its "orderChainId", each taken
// when it is a non-empty string (as it is) or an integer (its decimal text), and of a member given
// twice the last. Nothing when neither is, or the answer is not a JSON object.
[[nodiscard]] std::optional<std::string> answered_order_id(std::string_view body);

}  // namespace quennet::dxtrade
