#pragma once

// The JSON members of Order and OrderLeg, listed once: the record reader takes its member tables
// from these lists (record_readers.cpp) and the order writer walks them (order_json.cpp).

#include <tuple>

#include "model/order.hpp"
#include "model/record_fields.hpp"

namespace quennet::detail {

// Every member of a leg, in writing order.
inline constexpr std::tuple order_leg_fields{
    field<&OrderLeg::instrument, Text>("instrument"),
    field<&OrderLeg::position_effect, Text>("positionEffect"),
    field<&OrderLeg::price, Float>("price"),
    field<&OrderLeg::leg_ratio, Float>("legRatio"),
    field<&OrderLeg::quantity, Float>("quantity"),
    field<&OrderLeg::filled_quantity, Float>("filledQuantity"),
    field<&OrderLeg::remaining_quantity, Float>("remainingQuantity"),
    field<&OrderLeg::average_price, Float>("averagePrice"),
};

// The members of an order that are read and written, in writing order.
inline constexpr std::tuple order_written_fields{
    field<&Order::account, Text>("account"),
    field<&Order::order_id, LenientText>("orderId"),
    field<&Order::order_code, Text>("orderCode"),
    field<&Order::version, Integer>("version"),
    field<&Order::client_order_id, Text>("clientOrderId"),
    field<&Order::action_code, Text>("actionCode"),
    field<&Order::leg_count, Integer>("legCount"),
    field<&Order::type, Text>("type"),
    field<&Order::instrument, Text>("instrument"),
    field<&Order::status, Text>("status"),
    field<&Order::final_status, Flag>("finalStatus"),
    field<&Order::side, Text>("side"),
    field<&Order::tif, Text>("tif"),
    field<&Order::legs, ListOf<Nested>>("legs"),
    field<&Order::issue_time, Text>("issueTime"),
    field<&Order::transaction_time, Text>("transactionTime"),
    field<&Order::order_chain_id, LenientText>("orderChainId"),
    field<&Order::quantity, Float>("quantity"),
    field<&Order::limit_price, Float>("limitPrice"),
    field<&Order::average_price, Float>("averagePrice"),
    field<&Order::filled_quantity, Float>("filledQuantity"),
    field<&Order::remaining_quantity, Float>("remainingQuantity"),
    field<&Order::time_in_force, Text>("timeInForce"),
};

// The members of an order that are read but never written.
inline constexpr std::tuple order_read_only_fields{
    field<&Order::instruments, Any>("instruments"),
    field<&Order::created_time, Integer>("createdTime"),
    field<&Order::modified_time, Integer>("modifiedTime"),
    field<&Order::last_fill_time, Integer>("lastFillTime"),
};

}  // namespace quennet::detail
