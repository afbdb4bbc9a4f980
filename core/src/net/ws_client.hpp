#pragma once

#include <chrono>
#include <functional>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "net/http_client.hpp"

namespace quennet::net {

// A WebSocket URL taken apart: "ws://host[:port]/target" or "wss://...".
struct WsUrl {
    bool tls = false;
    std::string host;  // without brackets for IPv6 literals
    std::uint16_t port = 0;
    std::string target;  // path and query, starting with '/'
};

// Parses a ws:// or wss:// URL; the error text says what is wrong with it.
[[nodiscard]] std::expected<WsUrl, std::string> parse_ws_url(std::string_view url);

struct WsConnectRequest {
    std::string url;   // ws:// or wss://
    std::string host;  // value of the Host header (always the first header)
    // Headers after Host, in wire order. The handshake fields Connection, Upgrade,
    // Sec-WebSocket-Version and Sec-WebSocket-Key go where the list names them (the key's value
    // is ignored: a fresh random key is sent); handshake fields the list leaves out follow it.
    HeaderList headers;
    std::chrono::milliseconds connect_timeout{30000};  // TCP connect, TLS and upgrade together
    std::string ca_file;                               // extra trust anchors (PEM); empty: system's only
};

// Text/Binary reads leave at least this many bytes of the data's capacity unused after the
// message, so a parser that reads a little past the end of its input (simdjson) can work on it
// in place.
inline constexpr std::size_t kWsReadSlack = 64;

// One result of a blocking read.
struct WsRead {
    enum class Kind { Text, Binary, Close, TimedOut, Error };
    Kind kind = Kind::Error;
    std::string data;   // Text/Binary: the whole message (see kWsReadSlack)
    std::string error;  // Error: the library's text
};

// A blocking WebSocket client connection (ws and wss with standard certificate verification).
// A read that times out leaves the stream intact: a partly received message is completed by a
// later read. One thread at a time may use a connection; it may be handed to another thread
// between calls.
class WsClient {
public:
    WsClient();
    WsClient(WsClient&&) noexcept;
    WsClient& operator=(WsClient&&) noexcept;
    ~WsClient();

    // Connects and performs the upgrade. The error is the library's text.
    [[nodiscard]] static std::expected<WsClient, std::string> connect(const WsConnectRequest& request);

    // Waits at most `timeout` for one complete message.
    [[nodiscard]] WsRead read(std::chrono::milliseconds timeout);

    // Sends one text message and flushes it; the error is the library's text.
    [[nodiscard]] std::expected<void, std::string> write_text(std::string_view text);

    // Drops the connection without a close frame. Later reads report an error.
    void close();

    // A function that any thread may call, as often as it likes, to make the read in progress on
    // this connection (and every later one) end with an error; it does nothing once the
    // connection is gone.
    [[nodiscard]] std::function<void()> interrupter() const;

    [[nodiscard]] bool is_open() const;

    class Impl;  // opaque; defined in the .cpp

private:
    explicit WsClient(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace quennet::net
