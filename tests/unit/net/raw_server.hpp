#pragma once

// A tiny loopback TCP server for client tests: it accepts connections one after another on a
// background thread and hands each socket to the test's handler, so tests can see the exact
// bytes a client sends and answer with exact bytes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quennet::test {

inline bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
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
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        buf.append(chunk, static_cast<std::size_t>(n));
    }
    return buf;
}

inline std::string read_exact(int fd, std::size_t size, std::string already = {}) {
    char chunk[4096];
    while (already.size() < size) {
        ssize_t n = ::recv(fd, chunk, std::min(sizeof chunk, size - already.size()), 0);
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
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 16);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] {
            for (;;) {
                int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0 || stopping_) {
                    if (c >= 0) ::close(c);
                    return;
                }
                handler_(c);
                ::close(c);
            }
        });
    }
    ~RawServer() {
        stopping_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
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
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace quennet::test
