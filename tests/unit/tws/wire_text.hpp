#pragma once

#include <string>
#include <string_view>

namespace quennet::tws::testing {

// Message texts in tests are written with '|' for each NUL, as protocol notes show them.
inline std::string nul(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == '|') c = '\0';
    }
    return out;
}

inline std::string bars(std::string_view payload) {
    std::string out(payload);
    for (char& c : out) {
        if (c == '\0') c = '|';
    }
    return out;
}

}  // namespace quennet::tws::testing
