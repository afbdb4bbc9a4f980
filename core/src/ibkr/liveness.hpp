#pragma once

#include <functional>
#include <memory>

#include "broker/event_channel.hpp"
#include "ibkr/broker_shared.hpp"
#include "ibkr/options.hpp"
#include "state/broker_event.hpp"

namespace quennet::ibkr {

// Watches the gateway connection behind a stream and says on `events` when what the stream sends
// can no longer be trusted:
// - ConnectionLost (reconnect) when the gateway sent nothing at all within `answer_within` of a
//   current-time request (one every `heartbeat_every`), when the connection closed, or when the
//   library re-established it (every request it had open, P&L and market data among them, ended);
// - the gateway's notices: 1100 ConnectionLost without reconnect, 1101 ConnectionRestored with
//   reopen, 1102 ConnectionRestored.
// Returns once `wanted` says no, the receiver is gone, the stop flag is set, the client is gone, or after a
// ConnectionLost that needs a new connection.
void watch_connection(std::shared_ptr<BrokerShared> shared, Sender<BrokerEvent> events,
                      std::function<bool()> wanted, IbkrOptions options);

}  // namespace quennet::ibkr
