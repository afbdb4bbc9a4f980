#pragma once

// Texts for the error numbers socket calls report: errno values on Linux, Winsock codes on Windows.

#include <string>

namespace quennet::platform {

// The text for a socket error number: the C library's words on Linux; on Windows the same words
// for the usual connection failures (refused, reset, timed out, unreachable), the system's own
// text for any other code.
[[nodiscard]] std::string socket_error_text(long code);

}  // namespace quennet::platform
