#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "keys/key.hpp"

namespace quennet::tui {

enum class HotkeyAction { LimitBuy, LimitSell, CloseHalf, ClosePosition };

// The configuration's word for an action ("limit_buy", ...).
[[nodiscard]] std::string_view action_name(HotkeyAction action);

// A configured binding that can be used: its key read, its action known, its numbers present.
struct Hotkey {
    Key key;
    HotkeyAction action = HotkeyAction::LimitBuy;
    double quantity = 0;      // limit_buy and limit_sell; 0 for the close actions
    double price_offset = 0;  // 0 when the binding gives none

    bool operator==(const Hotkey&) const = default;
};

// The configured bindings sorted out: those that work, and one text for each that does not.
struct Hotkeys {
    std::vector<Hotkey> bindings;
    std::vector<std::string> problems;  // e.g. `Hotkey "q" (close_half) ignored: q is a key of the terminal`

    // The binding of `key`, or null.
    [[nodiscard]] const Hotkey* find(const Key& key) const;
};

// Checks each binding in order. One is ignored, with a text saying why, when its key cannot be
// read (parse_chord), its action is none of limit_buy, limit_sell, close_half, close_position, a
// limit order's quantity is missing or not above 0, a number is not finite, its key is one the
// terminal itself uses (is_terminal_key), or an earlier binding has the same key.
[[nodiscard]] Hotkeys check_hotkeys(const std::vector<HotkeyBinding>& configured);

// The keys the terminal acts on itself, which no hotkey may take: the arrows, Tab, Shift+Tab,
// Enter, Esc, '/', '?', 'q', 'r', Del, F2, F8, F9 and Ctrl+C.
[[nodiscard]] bool is_terminal_key(const Key& key);

}  // namespace quennet::tui
