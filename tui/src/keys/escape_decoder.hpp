#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keys/key.hpp"

namespace quennet::tui {

// Turns the bytes a terminal sends into key presses. Each piece of input comes with the time it
// was read, so the decoder needs no clock of its own:
//
//   - ESC alone is Esc once `escape_time` (25 ms) has passed with no byte after it; ESC with a
//     key right after it is Alt with that key ("\x1b" "1" is Alt+1). ESC followed by a key that
//     came later than the escape time is two presses, Esc and the key, whether or not expire()
//     was called in between.
//   - CSI (ESC [) and SS3 (ESC O) sequences of the arrows, Home/End, Ins/Del, PgUp/PgDn, F1-F12
//     and Shift+Tab, with xterm's modifier parameter ("\x1b[1;5A" is Ctrl+Up), and the Linux
//     console's F1-F5 ("\x1b[[A").
//   - Bytes 0x01-0x1A are Ctrl with a letter, but for Tab (0x09) and Enter (0x0D); 0x7F is
//     Backspace; 0x00 is Ctrl+Space; other bytes are UTF-8 characters.
//
// A sequence it does not know or that is malformed (mouse reports, focus events, stray UTF-8
// bytes) is dropped without a press; nothing that arrives can make it fail.
class EscapeDecoder {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kEscapeTime{25};

    explicit EscapeDecoder(std::chrono::milliseconds escape_time = kEscapeTime) : escape_time_(escape_time) {}

    // Decodes `bytes`, read at `now`, appending the presses they complete to `out`. A sequence
    // that has not ended waits for the next call (or for expire).
    void feed(std::string_view bytes, Clock::time_point now, std::vector<InputEvent>& out);

    // Settles an unfinished sequence whose escape time has run out by `now`: a lone ESC becomes
    // Esc, ESC [ and ESC O become Alt+[ and Alt+O, anything else unfinished is dropped.
    void expire(Clock::time_point now, std::vector<InputEvent>& out);

    // When expire() has something to settle; nothing while no sequence is unfinished. A reader
    // waits for input no longer than this.
    [[nodiscard]] std::optional<Clock::time_point> deadline() const;

private:
    std::chrono::milliseconds escape_time_;
    std::string pending_;  // the bytes of an unfinished sequence or character
    Clock::time_point last_byte_{};
};

}  // namespace quennet::tui
