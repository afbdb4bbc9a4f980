#include "keys/hotkeys.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "keys/chord.hpp"

namespace quennet::tui {

namespace {

constexpr std::array<std::pair<std::string_view, HotkeyAction>, 4> kActions = {{
    {"limit_buy", HotkeyAction::LimitBuy},
    {"limit_sell", HotkeyAction::LimitSell},
    {"close_half", HotkeyAction::CloseHalf},
    {"close_position", HotkeyAction::ClosePosition},
}};

constexpr std::array<Key, 17> kTerminalKeys = {
    named_key(NamedKey::Up),     named_key(NamedKey::Down),    named_key(NamedKey::Left),
    named_key(NamedKey::Right),  named_key(NamedKey::Tab),     named_key(NamedKey::BackTab),
    named_key(NamedKey::Enter),  named_key(NamedKey::Escape),  named_key(NamedKey::Delete),
    named_key(NamedKey::F2),     named_key(NamedKey::F8),      named_key(NamedKey::F9),
    character_key(U'/'),         character_key(U'?'),          character_key(U'q'),
    character_key(U'r'),         Key{.character = U'c', .ctrl = true},
};

bool is_limit_order(HotkeyAction action) {
    return action == HotkeyAction::LimitBuy || action == HotkeyAction::LimitSell;
}

}  // namespace

std::string_view action_name(HotkeyAction action) {
    for (const auto& [name, value] : kActions)
        if (value == action) return name;
    return "";
}

bool is_terminal_key(const Key& key) {
    return std::find(kTerminalKeys.begin(), kTerminalKeys.end(), key) != kTerminalKeys.end();
}

const Hotkey* Hotkeys::find(const Key& key) const {
    const auto found = std::find_if(bindings.begin(), bindings.end(), [&](const Hotkey& h) { return h.key == key; });
    return found == bindings.end() ? nullptr : &*found;
}

Hotkeys check_hotkeys(const std::vector<HotkeyBinding>& configured) {
    Hotkeys result;
    for (const HotkeyBinding& binding : configured) {
        auto ignore = [&](std::string_view reason) {
            result.problems.push_back(fmt::format("Hotkey \"{}\" ({}) ignored: {}", binding.key, binding.action, reason));
        };
        const auto key = parse_chord(binding.key);
        if (!key) {
            ignore(key.error());
            continue;
        }
        const auto action = std::find_if(kActions.begin(), kActions.end(),
                                         [&](const auto& entry) { return entry.first == binding.action; });
        if (action == kActions.end()) {
            ignore("unknown action (limit_buy, limit_sell, close_half or close_position)");
            continue;
        }
        Hotkey hotkey{.key = *key, .action = action->second};
        if (is_limit_order(hotkey.action)) {
            if (!binding.quantity) {
                ignore("no quantity");
                continue;
            }
            if (!std::isfinite(*binding.quantity) || *binding.quantity <= 0) {
                ignore(fmt::format("the quantity must be above 0, not {}", *binding.quantity));
                continue;
            }
            hotkey.quantity = *binding.quantity;
        }
        if (binding.price_offset) {
            if (!std::isfinite(*binding.price_offset)) {
                ignore(fmt::format("the price offset must be a number, not {}", *binding.price_offset));
                continue;
            }
            hotkey.price_offset = *binding.price_offset;
        }
        if (is_terminal_key(hotkey.key)) {
            ignore(fmt::format("{} is a key of the terminal", chord_name(hotkey.key)));
            continue;
        }
        if (const Hotkey* earlier = result.find(hotkey.key)) {
            ignore(fmt::format("{} is bound already ({})", chord_name(hotkey.key), action_name(earlier->action)));
            continue;
        }
        result.bindings.push_back(hotkey);
    }
    return result;
}

}  // namespace quennet::tui
