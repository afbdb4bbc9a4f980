// Atmosphere TrackMessageSize framing as the simulated server writes it.

#include "framing.hpp"

#include <fmt/format.h>

namespace quennet::sim::detail {
namespace {

// Byte length of the UTF-8 sequence that starts with this byte (1 for stray bytes).
std::size_t sequence_length(std::string_view s, std::size_t i) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    if (i + n > s.size()) return 1;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
    return n;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::size_t utf16_length(std::string_view utf8) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        auto n = sequence_length(utf8, i);
        units += n == 4 ? 2 : 1;
        i += n;
    }
    return units;
}

std::string frame_unit(std::string_view payload) {
    return fmt::format("{}|{}", utf16_length(payload), payload);
}

std::string handshake_payload(std::string_view uuid, long client_heartbeat_ms, std::string_view padding) {
    return fmt::format("{}|{}|{}|", uuid, client_heartbeat_ms, padding);
}

std::vector<std::string> split_frame(std::string_view text, std::size_t units) {
    std::vector<std::string> out;
    if (units == 0) {
        out.emplace_back(text);
        return out;
    }
    std::string piece;
    std::size_t piece_units = 0;
    auto cut_if_full = [&](std::size_t adding) {
        if (piece_units + adding > units && !piece.empty()) {
            out.push_back(std::move(piece));
            piece.clear();
            piece_units = 0;
        }
    };
    // Walk the text unit by unit: a "digits|" prefix is copied whole, then its payload code point
    // by code point; text that does not start with a prefix is cut anywhere between code points.
    std::size_t payload_left = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (payload_left == 0) {
            std::size_t j = i;
            while (j < text.size() && is_digit(text[j])) ++j;
            if (j > i && j - i <= 9 && j < text.size() && text[j] == '|') {
                cut_if_full(j + 1 - i);
                piece.append(text.substr(i, j + 1 - i));
                piece_units += j + 1 - i;
                payload_left = std::stoul(std::string(text.substr(i, j - i)));
                i = j + 1;
                continue;
            }
        }
        auto n = sequence_length(text, i);
        std::size_t u = n == 4 ? 2 : 1;
        cut_if_full(u);
        piece.append(text.substr(i, n));
        piece_units += u;
        payload_left = payload_left > u ? payload_left - u : 0;
        i += n;
    }
    if (!piece.empty()) out.push_back(std::move(piece));
    return out;
}

std::vector<std::string> build_frames(const std::vector<std::string>& payloads, const StreamFraming& f) {
    std::vector<std::string> units;
    units.reserve(payloads.size());
    for (auto& p : payloads) units.push_back(f.track_message_size ? frame_unit(p) : p);
    std::vector<std::string> frames;
    std::size_t per = f.messages_per_frame == 0 ? 1 : f.messages_per_frame;
    for (std::size_t i = 0; i < units.size(); i += per) {
        std::string frame;
        for (std::size_t k = i; k < units.size() && k < i + per; ++k) frame += units[k];
        for (auto& piece : split_frame(frame, f.split_units)) frames.push_back(std::move(piece));
    }
    return frames;
}

}  // namespace quennet::sim::detail
