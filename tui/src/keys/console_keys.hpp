#pragma once

#include <cstdint>
#include <vector>

#include "keys/key.hpp"
#include "platform/key_input.hpp"

namespace quennet::tui {

// Turns Windows console input records into key presses and resizes:
//
//   - Only key-down records count; a record with a repeat count of n is n presses. A key down
//     again with no release between is marked as a repeat.
//   - The virtual key names the arrows, Home/End, PgUp/PgDn, Ins/Del, F1-F12, Tab (with Shift:
//     Shift+Tab), Enter, Esc and Backspace, with their Ctrl, Alt and Shift state.
//   - Otherwise the character decides, as in a terminal: Shift is in it ('!' and 'X'), Alt
//     (either Alt key) is added (Alt+1), a letter with Ctrl is Ctrl with the letter.
//   - AltGr, which the console reports as right Alt with left Ctrl, is never Alt: AltGr+Q on a
//     German keyboard is the character '@'. So is any Ctrl+Alt that types a character.
//   - A character outside the BMP arrives as two records (a surrogate pair) and is one press.
//   - Presses of Shift, Ctrl, Alt, the Windows keys and the lock keys alone are no presses.
class ConsoleKeyTranslator {
public:
    void translate(const platform::ConsoleInputRecord& record, std::vector<InputEvent>& out);

private:
    void key_down(const platform::ConsoleKeyRecord& record, std::vector<InputEvent>& out);

    std::uint16_t held_ = 0;      // the virtual key down last, until its release
    char16_t high_surrogate_ = 0;  // the first half of a pair, waiting for the second
};

}  // namespace quennet::tui
