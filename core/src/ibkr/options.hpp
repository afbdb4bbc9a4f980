#pragma once

#include <chrono>

#include "tws/client_options.hpp"

namespace quennet::ibkr {

// Every fixed wait and time-out of the Interactive Brokers connector. The defaults are the
// product's values; tests shorten them through the library API.
struct IbkrOptions {
    using ms = std::chrono::milliseconds;

    // Connection, handshake and one-shot request time-outs of the TWS API client library.
    tws::ClientOptions client;
    // Position polling worker: it sleeps `poll_steps` times `poll_step` between two reads; the
    // stop flag ends a sleep at once.
    ms poll_step{1000};
    int poll_steps = 10;
    // Order stream worker: sleep when nothing is ready on the order update stream (ended at once
    // by the stop flag). The P&L worker looks at the stop flag as often while it waits for updates.
    ms order_stream_idle_sleep{100};
    // Quote stream: how long a worker waits for a tick before it checks again that its receiver
    // is still there (and cancels its request when it is not).
    ms quote_check{100};
    // How often a view that follows the account reads every open order again: the gateway sends
    // live updates only of the orders this client placed (and to its "Master API client id").
    ms order_reread{2000};
    // Connection watch behind every stream: a current-time request this often, a gateway that
    // sent nothing at all for `answer_within` after one is taken as gone (noticed within the sum),
    // and how often the connection's state and the gateway's notices are looked at.
    ms heartbeat_every{2000};
    ms answer_within{3000};
    ms liveness_check{100};
};

}  // namespace quennet::ibkr
