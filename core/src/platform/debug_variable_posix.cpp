// QUENNET_DEBUG on systems whose environment holds bytes: the value is valid Unicode when its
// bytes are well-formed UTF-8.
#ifndef _WIN32

#include <cstdlib>
#include <cstring>

#include <simdjson.h>

#include "platform/debug_variable.hpp"

namespace quennet::platform {

DebugVariable read_debug_variable() {
    const char* value = std::getenv("QUENNET_DEBUG");
    if (value == nullptr) return DebugVariable::Absent;
    return simdjson::validate_utf8(value, std::strlen(value)) ? DebugVariable::Unicode : DebugVariable::NotUnicode;
}

}  // namespace quennet::platform

#endif  // !_WIN32
