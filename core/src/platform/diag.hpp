#pragma once

// The one writer of diagnostic lines ("[state] ...", "[connect] ...", "[ibkr] ...") and the debug
// switch that decides which of them are written.

#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace quennet::diag {

// Which state of QUENNET_DEBUG a line needs.
enum class Switch {
    Always,        // written whatever QUENNET_DEBUG says
    Debug,         // QUENNET_DEBUG present, any value (even empty)
    DebugUnicode,  // QUENNET_DEBUG present and its value valid Unicode (the HTTP side's rule)
};

// Whether lines under `s` are written. The variable is read once, on first use, and the answer
// kept for the run.
[[nodiscard]] bool on(Switch s);

// Writes `text` and a newline to standard error in one write, then flushes, so that lines of
// different threads never mix.
void write_line(std::string_view text);

// Formats and writes one line when `s` is on; formats nothing otherwise.
template <class... Args>
void line(Switch s, fmt::format_string<Args...> format, Args&&... args) {
    if (!on(s)) return;
    write_line(fmt::format(format, std::forward<Args>(args)...));
}

// A line that needs QUENNET_DEBUG present (any value).
template <class... Args>
void debug(fmt::format_string<Args...> format, Args&&... args) {
    line(Switch::Debug, format, std::forward<Args>(args)...);
}

}  // namespace quennet::diag
