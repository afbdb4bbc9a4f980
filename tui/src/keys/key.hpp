#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

// What the terminal reads from the keyboard, the same on every system: a character or a named
// key, with its modifiers; and a change of the window's size.
namespace quennet::tui {

enum class NamedKey : std::uint8_t {
    None,
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    PageUp,
    PageDown,
    Insert,
    Delete,
    Tab,
    BackTab,  // Shift+Tab
    Enter,
    Escape,
    Backspace,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
};

// One key as a chord. A character carries Shift in itself: Shift with x is the character 'X',
// Shift with 1 on a US keyboard is '!'; `shift` is set for named keys only (Shift+Up). With Ctrl,
// a letter is kept in lower case (Ctrl+X is 'x' with ctrl), as a terminal cannot tell the cases
// apart there.
struct Key {
    char32_t character = 0;  // 0 for a named key
    NamedKey named = NamedKey::None;
    bool ctrl = false;
    bool alt = false;
    bool shift = false;

    bool operator==(const Key&) const = default;
};

[[nodiscard]] constexpr Key character_key(char32_t c) { return Key{.character = c}; }
[[nodiscard]] constexpr Key named_key(NamedKey k) { return Key{.named = k}; }

// A key pressed. `repeat` is set where the system tells an auto-repeat from a new press (the
// Windows console: the same key down again with no release between); a terminal never does.
struct KeyPress {
    Key key;
    bool repeat = false;

    bool operator==(const KeyPress&) const = default;
};

// The window's size changed; the new size is asked of the screen.
struct Resize {
    bool operator==(const Resize&) const = default;
};

using InputEvent = std::variant<KeyPress, Resize>;

// The name a user reads and writes in the configuration: "Alt+1", "Shift+!", "Shift+X", "Ctrl+X",
// "F2", "Del", "Shift+Tab", "Space", "X" (the x key without Shift). Modifiers come in the order
// Ctrl, Alt, Shift. parse_chord reads every name given here back to the same key.
[[nodiscard]] std::string chord_name(const Key& key);

// The name of a named key alone ("PgUp", "Del", "F5"); "" for NamedKey::None.
[[nodiscard]] std::string_view key_name(NamedKey key);

namespace detail {

// UTF-8 for a code point (one to four bytes); "" for a surrogate or a value past U+10FFFF.
[[nodiscard]] std::string utf8(char32_t c);

}  // namespace detail

}  // namespace quennet::tui
