#pragma once

#include <filesystem>
#include <optional>

namespace quennet::platform {

// The per-user application-data folder under which the program keeps its configuration.
// Windows: %APPDATA%. Elsewhere: $APPDATA when set, else $XDG_CONFIG_HOME, else $HOME/.config.
// Variables that are set but empty count as unset. Empty when none of them gives a folder.
[[nodiscard]] std::optional<std::filesystem::path> app_data_dir();

}  // namespace quennet::platform
