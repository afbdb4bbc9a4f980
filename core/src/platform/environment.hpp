#pragma once

#include <optional>
#include <string>

namespace quennet::platform {

// The value of the environment variable `name` (UTF-8 on Windows, where the environment is
// UTF-16); nothing when it is not set. A variable set to the empty text gives the empty text.
[[nodiscard]] std::optional<std::string> environment_variable(const char* name);

// Whether the variable `name` is set, and whether its value is valid Unicode (well-formed UTF-8
// where the environment holds bytes, no unpaired surrogate where it holds UTF-16 text). An empty
// value is valid.
enum class VariableState {
    Absent,
    Unicode,
    NotUnicode,
};
[[nodiscard]] VariableState variable_state(const char* name);

}  // namespace quennet::platform
