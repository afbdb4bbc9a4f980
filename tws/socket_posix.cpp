#ifndef _WIN32

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "tws/deadline.hpp"
#include "tws/socket.hpp"

namespace quennet::tws::detail {
namespace {

using Clock = std::chrono::steady_clock;

int poll_timeout_ms(std::optional<std::chrono::milliseconds> timeout) {
    if (!timeout) return -1;
    auto ms = timeout->count();
    if (ms < 0) return 0;
    return ms > 2'000'000'000 ? 2'000'000'000 : static_cast<int>(ms);
}

}  // namespace

std::string describe_os_error(int error_number) {
    switch (error_number) {
        case ECONNRESET: return fmt::format("connection reset by peer (os error {})", error_number);
        case EPIPE: return fmt::format("connection reset: broken pipe (os error {})", error_number);
        default: break;
    }
    char buf[256];
    const char* text = strerror_r(error_number, buf, sizeof buf);
    return fmt::format("{} (os error {})", text, error_number);
}

Result<Socket> Socket::connect(const std::string& host, int port, std::chrono::milliseconds timeout,
                               const std::atomic<bool>* cancel) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) {
        return make_error(ErrorKind::ConnectFailed,
                          fmt::format("cannot resolve host '{}': {}", host, ::gai_strerror(rc)));
    }
    auto deadline = Clock::now() + timeout;
    std::string last_error = "no address found";
    bool timed_out = false;
    for (addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
        int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            last_error = describe_os_error(errno);
            continue;
        }
        Socket sock(fd);
        int flags = ::fcntl(fd, F_GETFL, 0);
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        int err = 0;
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
            if (errno != EINPROGRESS) {
                last_error = describe_os_error(errno);
                continue;
            }
            pollfd p{fd, POLLOUT, 0};
            int n = 0;
            for (;;) {
                auto left = std::min(left_until(deadline), std::chrono::milliseconds(100));
                n = ::poll(&p, 1, poll_timeout_ms(left));
                if (n < 0 && errno == EINTR) continue;
                if (n != 0 || Clock::now() >= deadline || (cancel != nullptr && cancel->load())) break;
            }
            if (n == 0) {
                timed_out = true;
                last_error = fmt::format("timed out after {} ms", timeout.count());
                continue;
            }
            socklen_t len = sizeof err;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
            if (n < 0) err = errno;
            if (err != 0) {
                last_error = describe_os_error(err);
                continue;
            }
        }
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        timeval send_limit{30, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);
        ::freeaddrinfo(found);
        return sock;
    }
    ::freeaddrinfo(found);
    return make_error(timed_out ? ErrorKind::Timeout : ErrorKind::ConnectFailed,
                      fmt::format("connect to {}:{} failed: {}", host, port, last_error));
}

Status Socket::send_all(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(static_cast<int>(handle_), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            if (e == EAGAIN || e == EWOULDBLOCK) {
                return make_error(ErrorKind::Timeout, "send timed out: the gateway is not reading");
            }
            return make_error(ErrorKind::ConnectionReset, fmt::format("send failed: {}", describe_os_error(e)));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<std::size_t> Socket::receive(char* buffer, std::size_t size, std::optional<std::chrono::milliseconds> timeout) {
    auto deadline = timeout ? std::optional(Clock::now() + *timeout) : std::nullopt;
    for (;;) {
        pollfd p{static_cast<int>(handle_), POLLIN, 0};
        std::optional<std::chrono::milliseconds> left;
        if (deadline) left = left_until(*deadline);
        int n = ::poll(&p, 1, poll_timeout_ms(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return make_error(ErrorKind::ConnectionReset, fmt::format("read failed: {}", describe_os_error(errno)));
        }
        if (n == 0) return std::size_t{0};
        ssize_t got = ::recv(static_cast<int>(handle_), buffer, size, 0);
        if (got > 0) return static_cast<std::size_t>(got);
        if (got == 0) {
            return make_error(ErrorKind::ConnectionReset, "connection reset: the gateway closed the connection");
        }
        if (errno == EINTR || errno == EAGAIN) continue;
        return make_error(ErrorKind::ConnectionReset, fmt::format("read failed: {}", describe_os_error(errno)));
    }
}

void Socket::shutdown() {
    if (handle_ >= 0) ::shutdown(static_cast<int>(handle_), SHUT_RDWR);
}

void Socket::close() {
    if (handle_ >= 0) {
        ::close(static_cast<int>(handle_));
        handle_ = -1;
    }
}

}  // namespace quennet::tws::detail

#endif  // _WIN32
