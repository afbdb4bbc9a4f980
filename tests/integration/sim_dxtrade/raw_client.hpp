#pragma once

// A deliberately plain HTTP and WebSocket client for poking the simulator: headers go out exactly
// as given, answers come back unprocessed, stream frames are returned one WebSocket message each.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quennet::test {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct RawReply {
    int status = 0;  // 0: no answer (the text is in `error`)
    Headers headers;
    std::string body;
    std::string error;
    [[nodiscard]] std::optional<std::string> header(const std::string& name) const;
    [[nodiscard]] std::vector<std::string> all(const std::string& name) const;
};

// One request on a fresh connection.
RawReply raw_request(std::uint16_t port, const std::string& method, const std::string& target,
                     const Headers& headers, const std::string& body = {});

class RawStream {
public:
    enum class Kind { Message, TimedOut, Closed, Error };
    struct Read {
        Kind kind;
        std::string text;  // the message, or the error text
    };

    // Upgrades `target` with these extra headers; nullptr and `error` on failure.
    static std::unique_ptr<RawStream> open(std::uint16_t port, const std::string& target, const Headers& headers,
                                           std::string* error = nullptr);
    ~RawStream();

    Read read(std::chrono::milliseconds timeout);
    // Messages until `timeout` passes without one, or the stream ends.
    std::vector<std::string> read_until_quiet(std::chrono::milliseconds quiet, Kind* ended = nullptr);
    bool write(const std::string& text);

    struct Impl;

private:
    explicit RawStream(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace quennet::test
