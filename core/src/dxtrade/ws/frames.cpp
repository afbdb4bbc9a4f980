#include "dxtrade/ws/frames.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#define QUENNET_SPLIT_SSE2 1
#endif

#include "model/utf8.hpp"
#include "platform/diag.hpp"

namespace quennet::dxtrade {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!is_digit(c)) return false;
    return true;
}

// Size in bytes and in UTF-16 units of the character starting at s[i]. Malformed bytes count as
// one unit each, as a decoder replacing them would.
struct CharSize {
    std::size_t bytes;
    std::size_t units;
};

CharSize char_at(std::string_view s, std::size_t i) {
    if (const auto d = utf8::decode(s.substr(i))) return {d->bytes, d->bytes == 4 ? 2u : 1u};
    return {1, 1};
}

// Takes characters from the front of `s` until `units` UTF-16 units are covered (or `s` ends).
struct Taken {
    std::size_t bytes = 0;
    std::size_t units = 0;
};

Taken take_units(std::string_view s, std::size_t units) {
    Taken t;
    // Plain ASCII is the common case: check 64 bytes, then eight, at a time for a byte with its
    // top bit set.
    const std::size_t limit = std::min(units, s.size());
#ifdef QUENNET_SPLIT_SSE2
    while (t.bytes + 64 <= limit) {
        const auto* p = reinterpret_cast<const __m128i*>(s.data() + t.bytes);
        const __m128i low = _mm_or_si128(_mm_loadu_si128(p), _mm_loadu_si128(p + 1));
        const __m128i high = _mm_or_si128(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3));
        if (_mm_movemask_epi8(_mm_or_si128(low, high)) != 0) break;
        t.bytes += 64;
    }
#endif
    while (t.bytes + 8 <= limit) {
        std::uint64_t word;
        std::memcpy(&word, s.data() + t.bytes, sizeof word);
        if (word & 0x8080808080808080ull) break;
        t.bytes += 8;
    }
    t.units = t.bytes;
    while (t.units < units && t.bytes < s.size()) {
        auto c = static_cast<unsigned char>(s[t.bytes]);
        if (c < 0x80) {
            ++t.bytes;
            ++t.units;
            continue;
        }
        CharSize cs = char_at(s, t.bytes);
        t.bytes += cs.bytes;
        t.units += cs.units;
    }
    return t;
}

// "<uuid>|<digits>|<padding>|" and nothing else.
bool is_handshake(std::string_view payload) {
    if (payload.size() < 38 || !is_tracking_id(payload.substr(0, 36)) || payload[36] != '|') return false;
    std::size_t i = 37;
    while (i < payload.size() && is_digit(payload[i])) ++i;
    if (i >= payload.size() || payload[i] != '|') return false;
    std::size_t padding_end = payload.find('|', i + 1);
    return padding_end == payload.size() - 1;
}

// `part` as a message text, knowing that memory up to `end` may be read after it.
simdjson::padded_string_view padded(std::string_view part, const char* end) {
    return simdjson::padded_string_view(part, static_cast<std::size_t>(end - part.data()));
}

// Splits at every '|' with the part rules; `end` as for padded().
void split_parts(std::string_view text, const char* end, FrameParts& out) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t bar = text.find('|', start);
        std::string_view part = text.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
        if (!part.empty() && !all_digits(part)) {
            if (!out.tracking_id && is_tracking_id(part))
                out.tracking_id = std::string(part);
            else
                out.messages.push_back(padded(part, end));
        }
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
}

void emit_payload(std::string_view payload, const char* end, FrameParts& out) {
    if (payload.empty()) return;
    if (is_handshake(payload))
        split_parts(payload, end, out);
    else
        out.messages.push_back(padded(payload, end));
}

}  // namespace

bool is_tracking_id(std::string_view part) {
    if (part.size() != 36) return false;
    for (char c : part) {
        bool ok = c == '-' || is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!ok) return false;
    }
    return true;
}

std::size_t utf16_length(std::string_view text) { return take_units(text, std::string_view::npos).units; }

FrameParts FrameSplitter::split(simdjson::padded_string_view frame) {
    FrameParts out;
    const char* const frame_end = frame.data() + frame.capacity();
    std::size_t p = 0;

    if (missing_units_ > 0) {
        Taken t = take_units(frame, missing_units_);
        held_.append(frame.substr(0, t.bytes));
        p = t.bytes;
        if (t.units < missing_units_) {
            missing_units_ -= t.units;
            if (held_.size() > kMaxHeld) {
                diag::debug("[ws] Dropping incomplete stream message ({} bytes held)", held_.size());
                held_.clear();
                held_.shrink_to_fit();
                missing_units_ = 0;
            }
            return out;
        }
        missing_units_ = 0;
        // Room after the text lets the JSON parser read it where it lies.
        if (held_.capacity() - held_.size() < kPadding) held_.reserve(held_.size() + kPadding);
        completed_.swap(held_);
        held_.clear();
        emit_payload(completed_, completed_.data() + completed_.capacity(), out);
    }

    while (p < frame.size()) {
        std::size_t q = p;
        while (q < frame.size() && is_digit(frame[q])) ++q;
        std::size_t digits = q - p;
        if (digits > 0 && digits <= 9 && q < frame.size() && frame[q] == '|') {
            std::size_t length = 0;
            for (std::size_t k = p; k < q; ++k) length = length * 10 + static_cast<std::size_t>(frame[k] - '0');
            if (length <= kMaxHeld) {
                std::string_view rest = frame.substr(q + 1);
                Taken t = take_units(rest, length);
                if (t.units >= length) {
                    emit_payload(rest.substr(0, t.bytes), frame_end, out);
                    p = q + 1 + t.bytes;
                    continue;
                }
                held_.assign(rest);
                missing_units_ = length - t.units;
                return out;
            }
        }
        // No length prefix here: the rest of the frame is split at every '|'.
        split_parts(frame.substr(p), frame_end, out);
        break;
    }
    return out;
}

}  // namespace quennet::dxtrade
