#pragma once

// The order the probe-history fixture shows, as the gateway pushes it: first working, then filled.
#include "tws/frame_reader.hpp"
#include "tws_gateway.hpp"
#include "tws_server_messages.hpp"

namespace quennet::test {

// The order as the gateway first reports it: working.
inline sim::TwsOrder probe_order() {
    sim::TwsOrder order;
    order.order_id = 21;
    order.account = "DU445566";
    order.con_id = 265598;
    order.symbol = "AAPL";
    order.action = "BUY";
    order.quantity = "7";
    order.order_type = "LMT";
    order.lmt_price = 150.5;
    order.tif = "GTC";
    order.perm_id = 2126726200;
    order.status = "Submitted";
    return order;
}

inline void push_probe_order_and_fill(sim::TwsGateway& gateway) {
    sim::TwsOrder order = probe_order();
    gateway.inject_raw(tws::frame(sim::tws_wire::open_order(178, order)));
    order.status = "Filled";
    order.filled = "7";
    order.remaining = "0";
    order.avg_fill_price = 150.25;
    gateway.inject_raw(tws::frame(sim::tws_wire::order_status(order)));
}

}  // namespace quennet::test
