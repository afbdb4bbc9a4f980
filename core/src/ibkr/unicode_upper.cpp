#include "ibkr/unicode_upper.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

#include "model/utf8.hpp"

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
            if (u != 0) utf8::encode(u, out);
        }
        return;
    }
    // The last run that starts at or before cp.
    const auto* run = std::upper_bound(std::begin(kUpperRuns), std::end(kUpperRuns), cp,
                                       [](char32_t v, const UpperRun& r) { return v < r.first; });
    if (run != std::begin(kUpperRuns)) {
        --run;
        if (cp <= run->last && (cp - run->first) % static_cast<char32_t>(run->stride) == 0) {
            utf8::encode(static_cast<char32_t>(static_cast<std::int32_t>(cp) + run->delta), out);
            return;
        }
    }
    utf8::encode(cp, out);
}

}  // namespace

std::string to_upper_full(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        std::size_t length = 1;
        if (const auto decoded = utf8::decode(text)) {
            append_upper(decoded->code_point, out);
            length = decoded->bytes;
        } else {
            out.push_back(text.front());
        }
        text.remove_prefix(length);
    }
    return out;
}

}  // namespace quennet::ibkr::detail
