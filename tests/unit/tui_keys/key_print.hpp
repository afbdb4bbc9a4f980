#pragma once

// How GoogleTest shows keys and input events in a failure: by their chord names.

#include <ostream>

#include "keys/key.hpp"

namespace quennet::tui {

inline void PrintTo(const Key& key, std::ostream* os) {
    *os << '"' << chord_name(key) << '"';
    if (key.character > 0x7F) *os << " (U+" << std::hex << static_cast<unsigned>(key.character) << std::dec << ')';
}

inline void PrintTo(const KeyPress& press, std::ostream* os) {
    PrintTo(press.key, os);
    if (press.repeat) *os << " repeat";
}

inline void PrintTo(const Resize&, std::ostream* os) { *os << "resize"; }

inline void PrintTo(const InputEvent& event, std::ostream* os) {
    if (const auto* press = std::get_if<KeyPress>(&event)) {
        PrintTo(*press, os);
    } else {
        *os << "resize";
    }
}

// Shorthands for the tables.
inline InputEvent press(Key key) { return KeyPress{key}; }
inline InputEvent press(char32_t c) { return KeyPress{character_key(c)}; }
inline InputEvent press(NamedKey k) { return KeyPress{named_key(k)}; }
inline Key alt(char32_t c) { return Key{.character = c, .alt = true}; }
inline Key ctrl(char32_t c) { return Key{.character = c, .ctrl = true}; }
inline Key with(NamedKey k, bool ctrl, bool alt, bool shift) { return Key{.named = k, .ctrl = ctrl, .alt = alt, .shift = shift}; }

}  // namespace quennet::tui
