// A gateway that goes away and comes back, and changes made to what it knows while it runs.
#include <algorithm>

#include "tws/frame_reader.hpp"
#include "tws_gateway.hpp"
#include "tws_gateway_state.hpp"
#include "tws_server_messages.hpp"

namespace quennet::sim {

void TwsGateway::go_down() {
    stop();
    std::lock_guard lock(state_->mutex);
    state_->connections.clear();
    state_->listen_fd = -1;
}

std::expected<int, std::string> TwsGateway::come_back() {
    state_->stopping = false;
    return start(state_->port);
}

void TwsGateway::update_scenario(const std::function<void(TwsScenario&)>& change) {
    std::lock_guard lock(state_->mutex);
    change(state_->scenario);
    for (const auto& o : state_->scenario.orders) state_->used_order_ids.insert(o.order_id);
}

bool TwsGateway::fill_order(int order_id) {
    std::lock_guard lock(state_->mutex);
    auto& orders = state_->scenario.orders;
    auto it = std::find_if(orders.begin(), orders.end(), [&](const TwsOrder& o) {
        return o.order_id == order_id && o.status != "Filled" && o.status != "Cancelled" && o.status != "Inactive";
    });
    if (it == orders.end()) return false;
    TwsOrder& o = *it;
    o.status = "Filled";
    o.filled = o.quantity;
    o.remaining = "0";
    o.avg_fill_price = o.lmt_price.value_or(100.0);
    o.last_fill_price = o.avg_fill_price;
    for (auto& c : state_->connections) {
        if (!c->alive || c->version == 0 || c->client_id != o.client_id) continue;
        std::lock_guard out(c->out_mutex);
        c->injected += tws::frame(tws_wire::open_order(c->version, o));
        c->injected += tws::frame(tws_wire::order_status(o));
    }
    return true;
}

}  // namespace quennet::sim
