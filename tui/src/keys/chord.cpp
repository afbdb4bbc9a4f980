#include "keys/chord.hpp"

#include <array>
#include <optional>
#include <utility>

#include <fmt/format.h>

namespace quennet::tui {

namespace {

bool same_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

constexpr std::array<std::pair<std::string_view, NamedKey>, 35> kKeyNames = {{
    {"Up", NamedKey::Up},           {"Down", NamedKey::Down},         {"Left", NamedKey::Left},
    {"Right", NamedKey::Right},     {"Home", NamedKey::Home},         {"End", NamedKey::End},
    {"PgUp", NamedKey::PageUp},     {"PageUp", NamedKey::PageUp},     {"PgDn", NamedKey::PageDown},
    {"PageDown", NamedKey::PageDown}, {"Ins", NamedKey::Insert},      {"Insert", NamedKey::Insert},
    {"Del", NamedKey::Delete},      {"Delete", NamedKey::Delete},     {"Tab", NamedKey::Tab},
    {"BackTab", NamedKey::BackTab}, {"Enter", NamedKey::Enter},       {"Return", NamedKey::Enter},
    {"Esc", NamedKey::Escape},      {"Escape", NamedKey::Escape},     {"Backspace", NamedKey::Backspace},
    {"F1", NamedKey::F1},           {"F2", NamedKey::F2},             {"F3", NamedKey::F3},
    {"F4", NamedKey::F4},           {"F5", NamedKey::F5},             {"F6", NamedKey::F6},
    {"F7", NamedKey::F7},           {"F8", NamedKey::F8},             {"F9", NamedKey::F9},
    {"F10", NamedKey::F10},         {"F11", NamedKey::F11},           {"F12", NamedKey::F12},
    {"Space", NamedKey::None},      {"Spacebar", NamedKey::None},
}};

// The one character `text` holds, UTF-8 decoded; nothing when it holds more, or is not UTF-8.
std::optional<char32_t> single_character(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    char32_t c = 0;
    if (lead < 0x80) {
        length = 1;
        c = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07u;
    } else {
        return std::nullopt;
    }
    if (text.size() != length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (b & 0x3Fu);
    }
    // The encoder's own output only: no overlong forms, surrogates or values past U+10FFFF.
    if (detail::utf8(c) != text) return std::nullopt;
    return c;
}

struct Modifiers {
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
};

}  // namespace

std::expected<Key, std::string> parse_chord(std::string_view text) {
    if (text.empty()) return std::unexpected(std::string("no key given"));
    Modifiers mods;
    std::string_view rest = text;
    // "Shift++" is Shift with '+': a modifier is taken only while a key follows its '+'.
    for (;;) {
        const std::size_t plus = rest.find('+');
        if (plus == std::string_view::npos || plus == 0) break;
        const std::string_view word = rest.substr(0, plus);
        bool* flag = nullptr;
        if (same_letters(word, "Ctrl") || same_letters(word, "Control")) {
            flag = &mods.ctrl;
        } else if (same_letters(word, "Alt")) {
            flag = &mods.alt;
        } else if (same_letters(word, "Shift")) {
            flag = &mods.shift;
        } else {
            break;
        }
        if (plus + 1 == rest.size()) return std::unexpected(fmt::format("no key after \"{}+\"", word));
        if (*flag) return std::unexpected(fmt::format("{} given twice", word));
        *flag = true;
        rest.remove_prefix(plus + 1);
    }

    std::optional<char32_t> character = single_character(rest);
    NamedKey named = NamedKey::None;
    if (!character) {
        bool found = false;
        for (const auto& [name, key] : kKeyNames) {
            if (!same_letters(rest, name)) continue;
            found = true;
            named = key;
            if (key == NamedKey::None) character = U' ';
            break;
        }
        if (!found) return std::unexpected(fmt::format("unknown key \"{}\"", rest));
    }

    if (named != NamedKey::None) {
        // Named keys keep every modifier, as the terminals' modifier codes carry them all.
        if (named == NamedKey::Tab && mods.shift) return Key{.named = NamedKey::BackTab, .ctrl = mods.ctrl, .alt = mods.alt};
        return Key{.named = named, .ctrl = mods.ctrl, .alt = mods.alt, .shift = mods.shift && named != NamedKey::BackTab};
    }

    char32_t c = *character;
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) return std::unexpected(std::string("a control character is no key"));
    const bool letter = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
    if (letter && c <= U'Z') c = c - U'A' + U'a';  // the key's own name: "X" is the x key
    if (mods.ctrl) {
        if (!letter && c != U' ')
            return std::unexpected(fmt::format("Ctrl+{} cannot be read in a terminal: Ctrl goes with a letter, Space or a named key", rest));
        if (mods.shift) return std::unexpected(fmt::format("Ctrl+Shift+{0} reads as Ctrl+{0} in a terminal", static_cast<char>(c - U'a' + U'A')));
        if (c == U'i' || c == U'm')
            return std::unexpected(fmt::format("Ctrl+{} reads as {} in a terminal", c == U'i' ? 'I' : 'M', c == U'i' ? "Tab" : "Enter"));
        return Key{.character = c, .ctrl = true, .alt = mods.alt};
    }
    if (mods.shift) {
        if (c >= U'0' && c <= U'9')
            return std::unexpected(fmt::format("Shift+{} names no character: write the character it types, e.g. \"Shift+!\"", rest));
        if (letter) c = c - U'a' + U'A';
    }
    return Key{.character = c, .alt = mods.alt};
}

}  // namespace quennet::tui
