#pragma once

#include <algorithm>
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

    // Receives straight into the buffer, without a copy: calls `receive(into, room)`, which
    // returns a Result<std::size_t> with the count of bytes it wrote (at most `room`), and keeps
    // those bytes. Views handed out by next() become invalid.
    template <class Receive>
    Result<std::size_t> receive_into(std::size_t room, Receive&& receive) {
        compact();
        const std::size_t kept = buffer_.size();
        Result<std::size_t> got{0};
        buffer_.resize_and_overwrite(kept + room, [&](char* data, std::size_t) {
            got = receive(data + kept, room);
            return kept + (got ? std::min(*got, room) : 0);
        });
        return got;
    }

    // The next complete payload, nullopt while it is incomplete, or a Protocol error for a length
    // of 0 or above kMaxMessageLength (after which the stream cannot be resynchronised).
    // The view stays valid until the next call of feed().
    Result<std::optional<std::string_view>> next();

    // Bytes received but not yet handed out.
    [[nodiscard]] std::size_t buffered() const { return buffer_.size() - start_; }

private:
    // Drops the bytes already handed out once that is worth a move.
    void compact();

    std::string buffer_;
    std::size_t start_ = 0;
};

}  // namespace quennet::tws
