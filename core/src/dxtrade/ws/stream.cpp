#include "dxtrade/ws/stream.hpp"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "broker/deadline.hpp"
#include "dxtrade/ws/dispatch.hpp"

namespace quennet::dxtrade {

// Messages read from the socket are parsed where they lie: the client leaves the parser's padding.
static_assert(net::kWsReadSlack >= simdjson::SIMDJSON_PADDING);

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
}

}  // namespace

net::WsRead StreamSocket::read(std::optional<milliseconds> cap) {
    milliseconds timeout = cap ? std::min(*cap, read_timeout) : read_timeout;
    return ws.read(timeout);
}

ParsedFrame parse_frame(FrameSplitter& splitter, simdjson::padded_string_view frame) {
    ParsedFrame out;
    parse_frame_into(splitter, frame, out);
    return out;
}

ParsedFrame parse_frame(FrameSplitter& splitter, std::string_view frame) {
    return parse_frame(splitter, simdjson::padded_string_view(frame, frame.size()));
}

void parse_frame_into(FrameSplitter& splitter, simdjson::padded_string_view frame, ParsedFrame& out) {
    out.events.clear();
    out.had_accounts = false;
    FrameParts parts = splitter.split(frame);
    out.tracking_id = std::move(parts.tracking_id);
    for (const simdjson::padded_string_view text : parts.messages) {
        std::optional<StreamMessage> message = read_stream_message(text);
        if (!message) continue;
        if (std::holds_alternative<message::Accounts>(*message)) out.had_accounts = true;
        to_events(std::move(*message), out.events);
    }
}

void apply_events(AccountState& state, std::vector<BrokerEvent>&& events) {
    for (BrokerEvent& e : events) state.apply(std::move(e));
    events.clear();
}

std::string ws_base(std::string_view base_url) {
    std::string out(base_url);
    replace_all(out, "https://", "wss://");
    replace_all(out, "http://", "ws://");
    return out;
}

std::string stream_url(std::string_view base_url) {
    return fmt::format(
        "{}/client/connector?X-Atmosphere-tracking-id={}&X-Atmosphere-Framework=2.3.2-javascript"
        "&X-Atmosphere-Transport=websocket&X-Atmosphere-TrackMessageSize=true"
        "&Content-Type=text%2Fx-gwt-rpc%3B+charset%3DUTF-8&X-atmo-protocol=true&sessionState=dx-new"
        "&guest-mode=false",
        ws_base(base_url), "0");
}

std::string stream_host(std::string_view base_url) {
    std::string_view rest = base_url;
    if (auto sep = rest.find("://"); sep != std::string_view::npos) rest = rest.substr(sep + 3);
    return std::string(rest.substr(0, rest.find('/')));
}

net::HeaderList stream_headers(std::string_view base_url, std::string_view cookie) {
    return {
        {"Cookie", std::string(cookie)},
        {"Origin", std::string(base_url)},
        {"Connection", "Upgrade"},
        {"Upgrade", "websocket"},
        {"Sec-WebSocket-Version", "13"},
        {"Sec-WebSocket-Key", ""},
    };
}

Result<StreamConnect> connect_stream(std::string_view base_url, std::string_view cookie,
                                     const DxTradeOptions& options) {
    net::WsConnectRequest request;
    request.url = stream_url(base_url);
    request.host = stream_host(base_url);
    request.headers = stream_headers(base_url, cookie);
    request.connect_timeout = options.stream_connect_timeout;
    request.ca_file = options.ca_file;
    if (auto url = net::parse_ws_url(request.url); !url)
        return fail(CoreError::websocket(fmt::format("Failed to build WS request: {}", url.error())));
    auto ws = net::WsClient::connect(request);
    if (!ws) return fail(CoreError::websocket(ws.error()));

    StreamConnect out{AccountState::create(), {}, StreamSocket{std::move(*ws), {}, options.connect_read_timeout}};
    StreamSocket& socket = out.socket;

    // Phase one runs until ACCOUNTS has arrived (then phase two) or its deadline passes; a close or
    // a hard read error ends the whole wait. Reads end at the phase's deadline, to the millisecond.
    bool after_accounts = false;
    auto deadline = Clock::now() + options.first_burst_wait;
    bool stop = false;
    ParsedFrame frame;  // its memory serves every frame
    while (!stop && Clock::now() <= deadline) {
        net::WsRead r = socket.read(time_left(deadline));
        switch (r.kind) {
            case net::WsRead::Kind::Text: {
                parse_frame_into(socket.splitter, simdjson::padded_string_view(r.data), frame);
                if (frame.tracking_id && (!after_accounts || out.tracking_id.empty()))
                    out.tracking_id = std::move(*frame.tracking_id);
                apply_events(out.state, std::move(frame.events));
                if (frame.had_accounts && !after_accounts) {
                    after_accounts = true;
                    deadline = Clock::now() + options.after_accounts_wait;
                }
                break;
            }
            case net::WsRead::Kind::TimedOut:
            case net::WsRead::Kind::Binary: break;
            case net::WsRead::Kind::Close:
            case net::WsRead::Kind::Error: stop = true; break;
        }
    }
    out.state.connection_status = "Connected";
    return out;
}

namespace {

void reader_loop(StreamSocket socket, Sender<BrokerEvent> sender) {
    ParsedFrame frame;  // its memory serves every frame
    for (;;) {
        net::WsRead r = socket.read();
        switch (r.kind) {
            case net::WsRead::Kind::Text: {
                parse_frame_into(socket.splitter, simdjson::padded_string_view(r.data), frame);
                for (BrokerEvent& e : frame.events) {
                    if (!sender.send(std::move(e))) {
                        socket.close();
                        return;
                    }
                }
                break;
            }
            case net::WsRead::Kind::TimedOut:
                if (!sender.send(event::Idle{})) {
                    socket.close();
                    return;
                }
                break;
            case net::WsRead::Kind::Binary: break;
            case net::WsRead::Kind::Close:
            case net::WsRead::Kind::Error: socket.close(); return;
        }
    }
}

}  // namespace

StartEventStream make_event_stream_starter(StreamSocket socket, const DxTradeOptions& options) {
    milliseconds read_timeout = options.event_read_timeout;
    return StartEventStream([socket = std::move(socket), read_timeout]() mutable -> Result<EventStream> {
        socket.read_timeout = read_timeout;
        auto [sender, receiver] = make_channel<BrokerEvent>();
        std::function<void()> stop = socket.ws.interrupter();
        try {
            std::thread thread(reader_loop, std::move(socket), std::move(sender));
            return EventStream{std::move(receiver), ThreadHandle(std::move(thread)), std::move(stop)};
        } catch (const std::system_error& e) {
            return fail(CoreError::websocket(fmt::format("Cannot start the stream reader: {}", e.what())));
        }
    });
}

}  // namespace quennet::dxtrade
