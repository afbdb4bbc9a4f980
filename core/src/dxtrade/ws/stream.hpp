#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "broker/connection.hpp"
#include "broker/core_error.hpp"
#include "dxtrade/options.hpp"
#include "dxtrade/ws/frames.hpp"
#include "net/ws_client.hpp"
#include "state/account_state.hpp"
#include "state/broker_event.hpp"

namespace quennet::dxtrade {

// One stream connection: the WebSocket, its frame splitter and its current read time-out. Owned
// by one party at a time (the connect sequence, then the event-stream starter, then the reader
// thread). Destroying it drops the connection without a close frame.
struct StreamSocket {
    net::WsClient ws;
    FrameSplitter splitter;
    std::chrono::milliseconds read_timeout{15000};

    // Reads one message, waiting at most the read time-out (or `cap`, when shorter).
    [[nodiscard]] net::WsRead read(std::optional<std::chrono::milliseconds> cap = std::nullopt);
    void close() { ws.close(); }
};

// What one text frame carried: the tracking id, if any, and the events of its messages in order.
struct ParsedFrame {
    std::optional<std::string> tracking_id;
    std::vector<BrokerEvent> events;
    bool had_accounts = false;  // one of its messages was ACCOUNTS
};

// Splits one frame (completing a message held from earlier frames) and turns every message text
// into events. A frame with the parser's padding after it (a string read from the socket with
// room to spare) has its messages parsed where they lie.
[[nodiscard]] ParsedFrame parse_frame(FrameSplitter& splitter, simdjson::padded_string_view frame);
// A frame with nothing known to be readable after it.
[[nodiscard]] ParsedFrame parse_frame(FrameSplitter& splitter, std::string_view frame);

// parse_frame into `out`, which is reset first; the memory of its events is kept, so a reader
// passing the same ParsedFrame for every frame does not allocate it again.
void parse_frame_into(FrameSplitter& splitter, simdjson::padded_string_view frame, ParsedFrame& out);

// Applies the events of a parsed frame to the store, in order (the vector is left empty).
void apply_events(AccountState& state, std::vector<BrokerEvent>&& events);

// "https://" -> "wss://", "http://" -> "ws://", anywhere in the text.
[[nodiscard]] std::string ws_base(std::string_view base_url);
// The stream URL with tracking id "0".
[[nodiscard]] std::string stream_url(std::string_view base_url);
// The host (and port) of the base URL, as the Host header carries it.
[[nodiscard]] std::string stream_host(std::string_view base_url);
// Headers of the upgrade request after Host, in order (the key is filled in by the client).
[[nodiscard]] net::HeaderList stream_headers(std::string_view base_url, std::string_view cookie);

struct StreamConnect {
    AccountState state;       // filled from the first burst; connection_status "Connected"
    std::string tracking_id;  // empty when none was seen
    StreamSocket socket;
};

// Opens the stream and reads its first burst: until ACCOUNTS and then `after_accounts_wait`
// more, or at most `first_burst_wait`. Errors while waiting end the wait, not the connect.
[[nodiscard]] Result<StreamConnect> connect_stream(std::string_view base_url, std::string_view cookie,
                                                   const DxTradeOptions& options);

// The one-shot starter around an open stream: sets the read time-out to `event_read_timeout`,
// starts the reader thread and hands over the event channel. Releasing it unused closes the socket.
[[nodiscard]] StartEventStream make_event_stream_starter(StreamSocket socket, const DxTradeOptions& options);

}  // namespace quennet::dxtrade
