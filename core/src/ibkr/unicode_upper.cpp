#include "ibkr/unicode_upper.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <optional>

namespace quennet::ibkr::detail {
namespace {

struct UpperRun {
    char32_t first;
    char32_t last;
    std::int32_t stride;
    std::int32_t delta;
};

struct UpperSpecial {
    char32_t code_point;
    std::array<char32_t, 3> upper;
};

#include "ibkr/unicode_upper_table.inc"

// Decodes one UTF-8 sequence at the front of `text`; nullopt when it is not valid UTF-8.
std::optional<char32_t> decode(std::string_view text, std::size_t& length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    char32_t cp = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1F;
        min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
        min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07;
        min = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    return cp;
}

void encode(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void append_upper(char32_t cp, std::string& out) {
    if (cp >= 'a' && cp <= 'z') {
        out.push_back(static_cast<char>(cp - 32));
        return;
    }
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
        return;
    }
    const auto* special = std::lower_bound(std::begin(kUpperSpecials), std::end(kUpperSpecials), cp,
                                           [](const UpperSpecial& s, char32_t v) { return s.code_point < v; });
    if (special != std::end(kUpperSpecials) && special->code_point == cp) {
        for (char32_t u : special->upper) {
            if (u != 0) encode(u, out);
        }
        return;
    }
    // The last run that starts at or before cp.
    const auto* run = std::upper_bound(std::begin(kUpperRuns), std::end(kUpperRuns), cp,
                                       [](char32_t v, const UpperRun& r) { return v < r.first; });
    if (run != std::begin(kUpperRuns)) {
        --run;
        if (cp <= run->last && (cp - run->first) % static_cast<char32_t>(run->stride) == 0) {
            encode(static_cast<char32_t>(static_cast<std::int32_t>(cp) + run->delta), out);
            return;
        }
    }
    encode(cp, out);
}

}  // namespace

std::string to_upper_full(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        std::size_t length = 1;
        if (auto cp = decode(text, length)) {
            append_upper(*cp, out);
        } else {
            length = 1;
            out.push_back(text.front());
        }
        text.remove_prefix(length);
    }
    return out;
}

}  // namespace quennet::ibkr::detail
