#include "tws/frame_reader.hpp"

#include <cstdint>
#include <fmt/format.h>

namespace quennet::tws {

std::string frame(std::string_view payload) {
    std::string out;
    out.reserve(payload.size() + 4);
    auto n = static_cast<std::uint32_t>(payload.size());
    out.push_back(static_cast<char>((n >> 24) & 0xFF));
    out.push_back(static_cast<char>((n >> 16) & 0xFF));
    out.push_back(static_cast<char>((n >> 8) & 0xFF));
    out.push_back(static_cast<char>(n & 0xFF));
    out.append(payload);
    return out;
}

void FrameReader::compact() {
    if (start_ > 0 && (start_ == buffer_.size() || start_ > 65536)) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
}

void FrameReader::feed(std::string_view bytes) {
    compact();
    buffer_.append(bytes);
}

Result<std::optional<std::string_view>> FrameReader::next() {
    if (buffer_.size() - start_ < 4) return std::optional<std::string_view>{};
    auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(buffer_[start_ + i])); };
    std::uint32_t length = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
    if (length == 0 || length > kMaxMessageLength) {
        return make_error(ErrorKind::Protocol, fmt::format("bad message length {}", length));
    }
    if (buffer_.size() - start_ - 4 < length) return std::optional<std::string_view>{};
    std::string_view payload(buffer_.data() + start_ + 4, length);
    start_ += 4 + length;
    return std::optional<std::string_view>{payload};
}

}  // namespace quennet::tws
