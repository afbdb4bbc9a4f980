#pragma once

#include <memory>

#include "broker/connection.hpp"
#include "ibkr/broker_shared.hpp"
#include "ibkr/options.hpp"

namespace quennet::ibkr {

// The connector's market-data stream for the quote command. Started with the symbols, it asks
// the gateway for delayed data where live data is not permitted (market data type 3) and for the
// market data of each symbol as a US stock on SMART in USD. Its events: a PriceUpdate with the
// symbol's latest bid, ask, last and the time of the tick whenever a tick changes one of them
// (none before the symbol has a price), marked delayed while the gateway reports delayed data for
// the request (its market data type, or delayed tick kinds), and a QuoteFailed naming a symbol the
// gateway refuses.
// When the receiver is dropped the requests are cancelled; when the connection is lost the
// stream ends (the receiver sees it disconnected).
[[nodiscard]] StartQuoteStream make_quote_stream_starter(std::shared_ptr<BrokerShared> shared, IbkrOptions options);

}  // namespace quennet::ibkr
