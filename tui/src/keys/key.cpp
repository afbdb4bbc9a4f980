#include "keys/key.hpp"

#include <array>

namespace quennet::tui {

namespace {

// In the order of NamedKey.
constexpr std::array<std::string_view, 28> kNamedKeyNames = {
    "",    "Up",  "Down",      "Left",  "Right", "Home",      "End", "PgUp", "PgDn", "Ins",
    "Del", "Tab", "Shift+Tab", "Enter", "Esc",   "Backspace", "F1",  "F2",   "F3",   "F4",
    "F5",  "F6",  "F7",        "F8",    "F9",    "F10",       "F11", "F12",
};
static_assert(kNamedKeyNames.size() == static_cast<std::size_t>(NamedKey::F12) + 1);

// The characters a US keyboard types with Shift; their chords are named with it ("Shift+!"), as
// the configuration names them.
constexpr std::string_view kShiftedPunctuation = "~!@#$%^&*()_+{}|:\"<>?";

}  // namespace

std::string_view key_name(NamedKey key) { return kNamedKeyNames[static_cast<std::size_t>(key)]; }

std::string chord_name(const Key& key) {
    std::string name;
    if (key.ctrl) name += "Ctrl+";
    if (key.alt) name += "Alt+";
    if (key.named != NamedKey::None) {
        if (key.shift && key.named != NamedKey::BackTab) name += "Shift+";
        name += key_name(key.named);
        return name;
    }
    const char32_t c = key.character;
    if (c == U' ') {
        name += "Space";
    } else if (c >= U'a' && c <= U'z') {
        name += static_cast<char>(c - U'a' + 'A');
    } else if (c >= U'A' && c <= U'Z') {
        name += "Shift+";
        name += static_cast<char>(c);
    } else if (c < 0x80 && kShiftedPunctuation.find(static_cast<char>(c)) != std::string_view::npos) {
        name += "Shift+";
        name += static_cast<char>(c);
    } else {
        name += detail::utf8(c);
    }
    return name;
}

namespace detail {

std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        if (c >= 0xD800 && c <= 0xDFFF) return out;
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c <= 0x10FFFF) {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

}  // namespace detail

}  // namespace quennet::tui
