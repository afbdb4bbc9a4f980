#pragma once

// Diagnostic lines of the REST operations: one line each on standard error.

#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "platform/debug.hpp"

namespace quennet::dxtrade::detail {

// Printed whatever the debug switch says (the "[order]" lines).
template <class... Args>
void always_line(fmt::format_string<Args...> format, Args&&... args) {
    std::string line = fmt::format(format, std::forward<Args>(args)...);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// Printed only when QUENNET_DEBUG is set.
template <class... Args>
void debug_line(fmt::format_string<Args...> format, Args&&... args) {
    if (!platform::debug_enabled()) return;
    always_line(format, std::forward<Args>(args)...);
}

}  // namespace quennet::dxtrade::detail
