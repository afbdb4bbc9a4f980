// The configured hotkeys sorted into those that work and those ignored with a reason.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "key_print.hpp"
#include "keys/hotkeys.hpp"

namespace quennet::tui {

void PrintTo(const Hotkey& h, std::ostream* os) {
    *os << chord_name(h.key) << ' ' << action_name(h.action) << ' ' << h.quantity << ' ' << h.price_offset;
}

namespace {

TEST(CheckHotkeys, TheSixBuiltInBindingsAllWork) {
    const Hotkeys hotkeys = check_hotkeys(default_hotkeys());
    EXPECT_EQ(hotkeys.problems, std::vector<std::string>{});
    const std::vector<Hotkey> expected = {
        {character_key(U'!'), HotkeyAction::LimitBuy, 1, 0},
        {character_key(U'@'), HotkeyAction::LimitBuy, 2, 0},
        {alt(U'1'), HotkeyAction::LimitSell, 1, 0.05},
        {alt(U'2'), HotkeyAction::LimitSell, 2, 0.05},
        {character_key(U'C'), HotkeyAction::CloseHalf, 0, 0},
        {character_key(U'X'), HotkeyAction::ClosePosition, 0, 0},
    };
    EXPECT_EQ(hotkeys.bindings, expected);
    // A key read from the keyboard finds its binding; the same key without Shift or Alt does not.
    ASSERT_NE(hotkeys.find(alt(U'1')), nullptr);
    EXPECT_EQ(hotkeys.find(alt(U'1'))->action, HotkeyAction::LimitSell);
    EXPECT_EQ(hotkeys.find(character_key(U'1')), nullptr);
    EXPECT_EQ(hotkeys.find(character_key(U'x')), nullptr);
}

TEST(CheckHotkeys, IgnoresEachBrokenBindingWithItsReasonAndKeepsTheOthers) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<HotkeyBinding> configured = {
        {"Shift+!", "limit_buy", 1.0, std::nullopt},
        {"Ctrl+1", "limit_buy", 1.0, std::nullopt},
        {"F13", "close_half", std::nullopt, std::nullopt},
        {"Shift+B", "market_buy", 1.0, std::nullopt},
        {"Shift+S", "Limit_Sell", 1.0, std::nullopt},
        {"Shift+D", "limit_sell", std::nullopt, 0.05},
        {"Shift+E", "limit_buy", 0.0, std::nullopt},
        {"Shift+F", "limit_buy", -5.0, std::nullopt},
        {"Shift+G", "limit_buy", nan, std::nullopt},
        {"Shift+H", "limit_sell", 1.0, inf},
        {"q", "close_position", std::nullopt, std::nullopt},
        {"shift+1", "limit_buy", 1.0, std::nullopt},
        {"!", "limit_sell", 3.0, std::nullopt},
        {"Alt+Q", "limit_sell", 2.5, -0.01},
        {"Ctrl+B", "close_position", 7.0, std::nullopt},
    };
    const Hotkeys hotkeys = check_hotkeys(configured);
    const std::vector<std::string> problems = {
        "Hotkey \"Ctrl+1\" (limit_buy) ignored: Ctrl+1 cannot be read in a terminal: Ctrl goes with a letter, Space or a named key",
        "Hotkey \"F13\" (close_half) ignored: unknown key \"F13\"",
        "Hotkey \"Shift+B\" (market_buy) ignored: unknown action (limit_buy, limit_sell, close_half or close_position)",
        "Hotkey \"Shift+S\" (Limit_Sell) ignored: unknown action (limit_buy, limit_sell, close_half or close_position)",
        "Hotkey \"Shift+D\" (limit_sell) ignored: no quantity",
        "Hotkey \"Shift+E\" (limit_buy) ignored: the quantity must be above 0, not 0",
        "Hotkey \"Shift+F\" (limit_buy) ignored: the quantity must be above 0, not -5",
        "Hotkey \"Shift+G\" (limit_buy) ignored: the quantity must be above 0, not nan",
        "Hotkey \"Shift+H\" (limit_sell) ignored: the price offset must be a number, not inf",
        "Hotkey \"q\" (close_position) ignored: Q is a key of the terminal",
        "Hotkey \"shift+1\" (limit_buy) ignored: Shift+1 names no character: write the character it types, e.g. \"Shift+!\"",
        "Hotkey \"!\" (limit_sell) ignored: Shift+! is bound already (limit_buy)",
    };
    EXPECT_EQ(hotkeys.problems, problems);
    // A close action needs no quantity and keeps none it is given.
    const std::vector<Hotkey> working = {
        {character_key(U'!'), HotkeyAction::LimitBuy, 1, 0},
        {alt(U'q'), HotkeyAction::LimitSell, 2.5, -0.01},
        {ctrl(U'b'), HotkeyAction::ClosePosition, 0, 0},
    };
    EXPECT_EQ(hotkeys.bindings, working);
}

TEST(CheckHotkeys, NoBindingTakesAKeyOfTheTerminal) {
    const std::vector<std::string> terminal_keys = {"Up",  "Down", "Left", "Right", "Tab", "Shift+Tab", "Enter",
                                                    "Esc", "/",    "?",    "q",     "r",   "Del",       "F2",
                                                    "F8",  "F9",   "Ctrl+C"};
    for (const std::string& text : terminal_keys) {
        const Hotkeys hotkeys = check_hotkeys({{text, "close_half", std::nullopt, std::nullopt}});
        EXPECT_TRUE(hotkeys.bindings.empty()) << text;
        ASSERT_EQ(hotkeys.problems.size(), 1u) << text;
        EXPECT_TRUE(hotkeys.problems[0].ends_with(" is a key of the terminal")) << hotkeys.problems[0];
    }
    // Their neighbours are free: other modifiers, the other case, other function keys.
    for (const char* text : {"Shift+Q", "Shift+R", "Ctrl+Up", "Alt+/", "F3", "Shift+F2", "Ctrl+Del", "Ctrl+X"}) {
        const Hotkeys hotkeys = check_hotkeys({{text, "close_half", std::nullopt, std::nullopt}});
        EXPECT_EQ(hotkeys.problems, std::vector<std::string>{}) << text;
        EXPECT_EQ(hotkeys.bindings.size(), 1u) << text;
    }
}

}  // namespace
}  // namespace quennet::tui
