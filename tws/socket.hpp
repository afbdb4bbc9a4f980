#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tws/error.hpp"

namespace quennet::tws::detail {

// A connected TCP stream socket: socket_posix.cpp, and socket_windows.cpp on Winsock. Writes never raise SIGPIPE. Error texts carry the usual system
// phrases ("Connection refused", "connection reset", "timed out").
class Socket {
public:
    Socket() = default;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    Socket(Socket&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
    Socket& operator=(Socket&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = other.handle_;
            other.handle_ = -1;
        }
        return *this;
    }
    ~Socket() { close(); }

    // Resolves host and connects within `timeout`. Errors: ConnectFailed or Timeout (also when
    // `cancel` becomes true while waiting).
    static Result<Socket> connect(const std::string& host, int port, std::chrono::milliseconds timeout,
                                  const std::atomic<bool>* cancel = nullptr);

    // Sends every byte (blocking; bounded by the socket's send time-out). ConnectionReset when the
    // peer is gone.
    Status send_all(std::string_view bytes);

    // Reads what is available into `buffer`, waiting up to `timeout` (nullopt: without limit).
    // Returns the byte count, 0 on time-out; ConnectionReset on end of stream or reset.
    Result<std::size_t> receive(char* buffer, std::size_t size, std::optional<std::chrono::milliseconds> timeout);

    // Ends both directions so that a receive blocked in another thread returns. Safe to call
    // while another thread uses the socket.
    void shutdown();
    void close();
    [[nodiscard]] bool is_open() const { return handle_ >= 0; }

private:
    explicit Socket(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_ = -1;
};

// "Connection refused (os error 111)"-style text for a system error number.
std::string describe_os_error(int error_number);

}  // namespace quennet::tws::detail
