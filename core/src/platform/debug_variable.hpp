#pragma once

namespace quennet::platform {

// What the environment holds under QUENNET_DEBUG.
enum class DebugVariable {
    Absent,
    Unicode,     // present, and its value is valid Unicode (an empty value is)
    NotUnicode,  // present, but its value is not valid Unicode
};

// Reads QUENNET_DEBUG from the environment; every call reads it again.
[[nodiscard]] DebugVariable read_debug_variable();

}  // namespace quennet::platform
