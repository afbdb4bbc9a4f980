#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "keys/key.hpp"

namespace quennet::tui {

// Reads a key as the configuration writes it: modifiers "Ctrl+", "Alt+", "Shift+" (any order and
// case) before a key, the key being one character or a name ("Up", "PgDn", "Del", "Esc", "Enter",
// "Tab", "Space", "F1" to "F12", ...; any case).
//
//   "Shift+X"  the character 'X'       "X", "x"  the character 'x'
//   "Shift+!"  the character '!'       "!"       the same
//   "Alt+1"    '1' with Alt            "Ctrl+X"  'x' with Ctrl
//   "Shift+F5" F5 with Shift           "Shift+Tab" BackTab
//
// A chord that a terminal cannot deliver as written is an error rather than a key that never
// comes: Ctrl with anything but a letter, Space or a named key; Ctrl+Shift with a letter; Shift
// with a digit (the character it types depends on the keyboard); Ctrl+I, Ctrl+M and Ctrl+[ (a
// terminal sends Tab, Enter and Esc for them). The error is a short text for the user.
[[nodiscard]] std::expected<Key, std::string> parse_chord(std::string_view text);

}  // namespace quennet::tui
