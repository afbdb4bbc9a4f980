#pragma once

#include <memory>

#include "broker/connection.hpp"
#include "ibkr/broker_shared.hpp"
#include "ibkr/options.hpp"
#include "tws/subscription.hpp"

namespace quennet::ibkr {

// The one-shot starter of the three workers. It owns the order update stream and the P&L
// subscription until it is invoked; dropping it uninvoked lets both go.
[[nodiscard]] StartEventStream make_event_stream_starter(std::shared_ptr<BrokerShared> shared,
                                                         tws::Subscription<tws::OrderUpdate> order_updates,
                                                         tws::Subscription<tws::PnL> pnl, IbkrOptions options);

}  // namespace quennet::ibkr
