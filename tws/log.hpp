#pragma once

#include <string_view>

#include <fmt/format.h>

namespace quennet::tws::detail {

// True when QUENNET_DEBUG is present in the environment; read once.
bool debug_enabled();
// Writes "[tws] <line>" to standard error.
void write_debug_line(std::string_view line);

template <class... Args>
void debug(fmt::format_string<Args...> format, Args&&... args) {
    if (debug_enabled()) write_debug_line(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace quennet::tws::detail
