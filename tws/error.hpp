#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quennet::tws {

// Why a library call produced no result. The message text is meant for people; the kind is
// what callers branch on.
enum class ErrorKind {
    InvalidArgument,     // refused before anything was sent (bad address, bad characters, unsupported attribute)
    ConnectFailed,       // the TCP connection could not be opened
    Handshake,           // the gateway answered the handshake wrongly, rejected us, or closed during it
    UnsupportedVersion,  // the negotiated server version is one this library does not speak
    Timeout,             // nothing arrived within the allowed time
    ConnectionReset,     // an established connection was reset or closed by the gateway
    NotConnected,        // the connection is closed for good (client dropped, or reconnect failed)
    Protocol,            // a malformed message arrived; the connection was ended
    Gateway,             // the gateway answered this request with an error message
    Ended,               // a subscription has ended (cancelled, completed, or its client is gone)
    NotReady,            // a non-blocking take found nothing queued
    Reconnecting,        // refused before anything was sent: the connection is being re-established
};

// The library's one error type.
class Error {
public:
    Error(ErrorKind kind, std::string message, int code = 0) : kind_(kind), code_(code), message_(std::move(message)) {}

    [[nodiscard]] ErrorKind kind() const { return kind_; }
    // For Gateway errors: the gateway's error code (e.g. 200, 321, 326). 0 otherwise.
    [[nodiscard]] int code() const { return code_; }
    [[nodiscard]] const std::string& message() const { return message_; }
    [[nodiscard]] std::string_view what() const { return message_; }

    bool operator==(const Error&) const = default;

private:
    ErrorKind kind_;
    int code_;
    std::string message_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> make_error(ErrorKind kind, std::string message, int code = 0) {
    return std::unexpected<Error>(Error(kind, std::move(message), code));
}

// A short name of the kind, for logs and test output.
std::string_view to_string(ErrorKind kind);

}  // namespace quennet::tws
