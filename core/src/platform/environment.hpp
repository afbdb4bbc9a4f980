#pragma once

#include <optional>
#include <string>

namespace quennet::platform {

// The value of the environment variable `name` (UTF-8 on Windows, where the environment is
// UTF-16); nothing when it is not set. A variable set to the empty text gives the empty text.
[[nodiscard]] std::optional<std::string> environment_variable(const char* name);

}  // namespace quennet::platform
