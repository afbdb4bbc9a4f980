#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "tws/error.hpp"

namespace quennet::tws {

// Largest payload either side accepts; anything longer is a framing error.
inline constexpr std::size_t kMaxMessageLength = 0xFFFFFF;

// Puts the 4-byte big-endian length in front of a payload.
std::string frame(std::string_view payload);

// Reassembles length-prefixed messages from bytes that arrive split or merged in any way.
class FrameReader {
public:
    // Appends bytes as read from the socket. Views handed out by next() become invalid.
    void feed(std::string_view bytes);

    // The next complete payload, nullopt while it is incomplete, or a Protocol error for a length
    // of 0 or above kMaxMessageLength (after which the stream cannot be resynchronised).
    // The view stays valid until the next call of feed().
    Result<std::optional<std::string_view>> next();

    // Bytes received but not yet handed out.
    [[nodiscard]] std::size_t buffered() const { return buffer_.size() - start_; }

private:
    std::string buffer_;
    std::size_t start_ = 0;
};

}  // namespace quennet::tws
