#pragma once

// A tiny loopback TCP server for client tests: it accepts connections one after another on a
// background thread and hands each socket to the test's handler, so tests can see the exact
// bytes a client sends and answer with exact bytes.
//
// A socket is an `int` on both systems: Winsock's handles are small numbers in practice.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace quennet::test {

// The few calls whose names or arguments differ between Winsock and POSIX sockets.
namespace sock {
#ifdef _WIN32
inline int open_tcp() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) return -1;
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
    return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}
inline int accept(int fd) {
    SOCKET s = ::accept(static_cast<SOCKET>(fd), nullptr, nullptr);
    return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}
inline void close(int fd) { ::closesocket(static_cast<SOCKET>(fd)); }
inline void shutdown_both(int fd) { ::shutdown(static_cast<SOCKET>(fd), SD_BOTH); }
inline int send(int fd, std::string_view data) {
    return ::send(static_cast<SOCKET>(fd), data.data(), static_cast<int>(std::min<std::size_t>(data.size(), 1 << 30)), 0);
}
inline int recv(int fd, char* into, std::size_t size) {
    return ::recv(static_cast<SOCKET>(fd), into, static_cast<int>(size), 0);
}
inline void set_receive_timeout(int fd, std::chrono::milliseconds timeout) {
    DWORD ms = static_cast<DWORD>(timeout.count());
    ::setsockopt(static_cast<SOCKET>(fd), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
}
// Winsock's SO_REUSEADDR would let another socket take a port in use; a listener on port 0 needs nothing.
inline void reuse_address(int) {}
using addr_len = int;
#else
inline int open_tcp() { return ::socket(AF_INET, SOCK_STREAM, 0); }
inline int accept(int fd) { return ::accept(fd, nullptr, nullptr); }
inline void close(int fd) { ::close(fd); }
inline void shutdown_both(int fd) { ::shutdown(fd, SHUT_RDWR); }
inline ssize_t send(int fd, std::string_view data) { return ::send(fd, data.data(), data.size(), MSG_NOSIGNAL); }
inline ssize_t recv(int fd, char* into, std::size_t size) { return ::recv(fd, into, size, 0); }
inline void set_receive_timeout(int fd, std::chrono::milliseconds timeout) {
    timeval tv{static_cast<time_t>(timeout.count() / 1000), static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}
inline void reuse_address(int fd) {
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
}
using addr_len = socklen_t;
#endif
}  // namespace sock

// A receive on `fd` gives up after `timeout` without data.
inline void set_receive_timeout(int fd, std::chrono::milliseconds timeout) { sock::set_receive_timeout(fd, timeout); }

inline bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        auto n = sock::send(fd, data);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads until `stop` is found; returns everything read (may run past `stop`).
inline std::string read_until(int fd, std::string_view stop) {
    std::string buf;
    char chunk[4096];
    while (buf.find(stop) == std::string::npos) {
        auto n = sock::recv(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        buf.append(chunk, static_cast<std::size_t>(n));
    }
    return buf;
}

inline std::string read_exact(int fd, std::size_t size, std::string already = {}) {
    char chunk[4096];
    while (already.size() < size) {
        auto n = sock::recv(fd, chunk, std::min(sizeof chunk, size - already.size()));
        if (n <= 0) break;
        already.append(chunk, static_cast<std::size_t>(n));
    }
    return already;
}

struct RawRequest {
    std::string request_line;
    std::vector<std::pair<std::string, std::string>> headers;  // wire order, names as sent
    std::string body;

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& h : headers) out.push_back(h.first);
        return out;
    }
    std::string header(std::string_view name) const {
        for (const auto& [n, v] : headers)
            if (n == name) return v;
        return "<absent>";
    }
};

// Reads one HTTP/1.1 request (head and a Content-Length body).
inline RawRequest read_http_request(int fd) {
    std::string data = read_until(fd, "\r\n\r\n");
    RawRequest req;
    auto head_end = data.find("\r\n\r\n");
    if (head_end == std::string::npos) return req;
    std::string head = data.substr(0, head_end);
    std::string rest = data.substr(head_end + 4);
    std::size_t pos = head.find("\r\n");
    req.request_line = head.substr(0, pos);
    std::size_t content_length = 0;
    while (pos != std::string::npos) {
        std::size_t next = head.find("\r\n", pos + 2);
        std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
        auto colon = line.find(':');
        std::string name = line.substr(0, colon);
        std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        if (name == "Content-Length") content_length = std::stoul(value);
        req.headers.emplace_back(name, value);
        pos = next;
    }
    req.body = read_exact(fd, content_length, rest);
    return req;
}

class RawServer {
public:
    using Handler = std::function<void(int fd)>;

    explicit RawServer(Handler handler) : handler_(std::move(handler)) {
        fd_ = sock::open_tcp();
        sock::reuse_address(fd_);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 16);
        sock::addr_len len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] {
            for (;;) {
                int c = sock::accept(fd_);
                if (c < 0 || stopping_) {
                    if (c >= 0) sock::close(c);
                    return;
                }
                handler_(c);
                sock::close(c);
            }
        });
    }
    ~RawServer() {
        stopping_ = true;
        sock::shutdown_both(fd_);
        sock::close(fd_);
        thread_.join();
    }
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    std::uint16_t port() const { return port_; }
    std::string url(std::string_view path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }

private:
    Handler handler_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// A port on which nothing listens (bound once, then released).
inline std::uint16_t closed_port() {
    int fd = sock::open_tcp();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    sock::addr_len len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    sock::close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace quennet::test
