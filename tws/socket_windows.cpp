// The TCP socket on Winsock.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>

#include <fmt/format.h>

#include "tws/deadline.hpp"
#include "tws/socket.hpp"

namespace quennet::tws::detail {
namespace {

using Clock = std::chrono::steady_clock;

// Winsock is started once for the process and left running until it ends.
bool winsock_started() {
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

SOCKET as_socket(std::intptr_t handle) { return static_cast<SOCKET>(handle); }

timeval to_timeval(std::chrono::milliseconds ms) {
    const auto count = std::max<long long>(ms.count(), 0);
    return timeval{static_cast<long>(count / 1000), static_cast<long>((count % 1000) * 1000)};
}

// Waits until `s` is readable (or writable, with failures in `failed`); -1 on error, 0 on
// time-out. Without a limit, the wait goes on in steps.
int wait_for(SOCKET s, bool write, std::optional<std::chrono::milliseconds> timeout, bool* failed = nullptr) {
    fd_set ready;
    fd_set errors;
    FD_ZERO(&ready);
    FD_ZERO(&errors);
    FD_SET(s, &ready);
    FD_SET(s, &errors);
    timeval limit{};
    if (timeout) limit = to_timeval(*timeout);
    const int n = ::select(0, write ? nullptr : &ready, write ? &ready : nullptr, &errors, timeout ? &limit : nullptr);
    if (failed != nullptr) *failed = n > 0 && FD_ISSET(s, &errors);
    return n;
}

}  // namespace

std::string describe_os_error(int error_number) {
    // The same phrases as the POSIX side, with the Windows error number.
    switch (error_number) {
        case WSAECONNREFUSED: return fmt::format("Connection refused (os error {})", error_number);
        case WSAECONNRESET: return fmt::format("connection reset by peer (os error {})", error_number);
        case WSAECONNABORTED: return fmt::format("connection reset: connection aborted (os error {})", error_number);
        case WSAETIMEDOUT: return fmt::format("Connection timed out (os error {})", error_number);
        case WSAEHOSTUNREACH: return fmt::format("No route to host (os error {})", error_number);
        case WSAENETUNREACH: return fmt::format("Network is unreachable (os error {})", error_number);
        case WSAEADDRNOTAVAIL: return fmt::format("Cannot assign requested address (os error {})", error_number);
        default: break;
    }
    char text[512] = {};
    DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                               static_cast<DWORD>(error_number), 0, text, sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ' || text[n - 1] == '.')) --n;
    if (n == 0) return fmt::format("Windows socket error (os error {})", error_number);
    return fmt::format("{} (os error {})", std::string_view(text, n), error_number);
}

Result<Socket> Socket::connect(const std::string& host, int port, std::chrono::milliseconds timeout,
                               const std::atomic<bool>* cancel) {
    if (!winsock_started()) {
        return make_error(ErrorKind::ConnectFailed,
                          fmt::format("connect to {}:{} failed: {}", host, port, describe_os_error(::WSAGetLastError())));
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
        return make_error(ErrorKind::ConnectFailed, fmt::format("cannot resolve host '{}': {}", host, describe_os_error(rc)));
    }
    const auto deadline = Clock::now() + timeout;
    std::string last_error = "no address found";
    bool timed_out = false;
    for (addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
        const SOCKET s = ::WSASocketW(ai->ai_family, ai->ai_socktype, ai->ai_protocol, nullptr, 0,
                                      WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
        if (s == INVALID_SOCKET) {
            last_error = describe_os_error(::WSAGetLastError());
            continue;
        }
        Socket sock(static_cast<std::intptr_t>(s));
        u_long non_blocking = 1;
        ::ioctlsocket(s, FIONBIO, &non_blocking);
        if (::connect(s, ai->ai_addr, static_cast<int>(ai->ai_addrlen)) != 0) {
            if (const int e = ::WSAGetLastError(); e != WSAEWOULDBLOCK) {
                last_error = describe_os_error(e);
                continue;
            }
            int n = 0;
            bool failed = false;
            for (;;) {
                const auto left = std::min(left_until(deadline), std::chrono::milliseconds(100));
                n = wait_for(s, true, left, &failed);
                if (n != 0 || Clock::now() >= deadline || (cancel != nullptr && cancel->load())) break;
            }
            if (n == 0) {
                timed_out = true;
                last_error = fmt::format("timed out after {} ms", timeout.count());
                continue;
            }
            int err = 0;
            int len = sizeof err;
            ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
            if (n < 0) err = ::WSAGetLastError();
            if (err == 0 && failed) err = WSAECONNREFUSED;
            if (err != 0) {
                last_error = describe_os_error(err);
                continue;
            }
        }
        non_blocking = 0;
        ::ioctlsocket(s, FIONBIO, &non_blocking);
        BOOL one = TRUE;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
        DWORD send_limit_ms = 30'000;
        ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&send_limit_ms), sizeof send_limit_ms);
        ::freeaddrinfo(found);
        return sock;
    }
    ::freeaddrinfo(found);
    return make_error(timed_out ? ErrorKind::Timeout : ErrorKind::ConnectFailed,
                      fmt::format("connect to {}:{} failed: {}", host, port, last_error));
}

Status Socket::send_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30));
        const int n = ::send(as_socket(handle_), bytes.data(), chunk, 0);
        if (n == SOCKET_ERROR) {
            const int e = ::WSAGetLastError();
            if (e == WSAETIMEDOUT || e == WSAEWOULDBLOCK) {
                return make_error(ErrorKind::Timeout, "send timed out: the gateway is not reading");
            }
            return make_error(ErrorKind::ConnectionReset, fmt::format("send failed: {}", describe_os_error(e)));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<std::size_t> Socket::receive(char* buffer, std::size_t size, std::optional<std::chrono::milliseconds> timeout) {
    const auto deadline = timeout ? std::optional(Clock::now() + *timeout) : std::nullopt;
    for (;;) {
        std::optional<std::chrono::milliseconds> left;
        if (deadline) left = left_until(*deadline);
        const int n = wait_for(as_socket(handle_), false, left);
        if (n == SOCKET_ERROR) {
            return make_error(ErrorKind::ConnectionReset,
                              fmt::format("read failed: {}", describe_os_error(::WSAGetLastError())));
        }
        if (n == 0) return std::size_t{0};
        const int got = ::recv(as_socket(handle_), buffer, static_cast<int>(std::min<std::size_t>(size, 1 << 30)), 0);
        if (got > 0) return static_cast<std::size_t>(got);
        if (got == 0) {
            return make_error(ErrorKind::ConnectionReset, "connection reset: the gateway closed the connection");
        }
        const int e = ::WSAGetLastError();
        if (e == WSAEWOULDBLOCK || e == WSAEINTR) continue;
        if (e == WSAESHUTDOWN) {
            return make_error(ErrorKind::ConnectionReset, "connection reset: the gateway closed the connection");
        }
        return make_error(ErrorKind::ConnectionReset, fmt::format("read failed: {}", describe_os_error(e)));
    }
}

void Socket::shutdown() {
    if (handle_ >= 0) ::shutdown(as_socket(handle_), SD_BOTH);
}

void Socket::close() {
    if (handle_ >= 0) {
        ::closesocket(as_socket(handle_));
        handle_ = -1;
    }
}

}  // namespace quennet::tws::detail
