#include "broker/connection.hpp"

#include <utility>

namespace quennet {

Result<EventStream> open_quote_stream(Connection& connection, std::vector<std::string> symbols) {
    if (connection.start_quote_stream) {
        StartQuoteStream start = std::move(connection.start_quote_stream);
        connection.start_quote_stream = nullptr;
        return start(std::move(symbols));
    }
    auto stream = connection.start_event_stream();
    if (!stream) return stream;
    if (auto subscribed = connection.broker->subscribe_market_data(symbols); !subscribed) {
        return fail(std::move(subscribed.error()));
    }
    return stream;
}

void end_event_stream(EventStream& stream) {
    if (!stream.stop) return;
    stream.stop();
    stream.thread.join();
}

}  // namespace quennet
