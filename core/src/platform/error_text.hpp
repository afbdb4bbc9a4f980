#pragma once

#include <string>
#include <system_error>

namespace quennet::platform::detail {

// The C library's text for an errno value ("No such file or directory").
[[nodiscard]] inline std::string errno_text(int code) { return std::generic_category().message(code); }

}  // namespace quennet::platform::detail
