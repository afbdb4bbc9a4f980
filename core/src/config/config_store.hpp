#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "broker/core_error.hpp"
#include "config/config.hpp"

namespace quennet {

// <application-data folder>/quennet/config.toml
[[nodiscard]] Result<std::filesystem::path> default_config_path();

// Reads the configuration (the default path when none is given), moving any credentials found
// in the file into the credential store.
[[nodiscard]] Result<Config> load_config(const std::optional<std::filesystem::path>& path);

// Writes the configuration to `path_text`, or to the default path when it is empty.
[[nodiscard]] Status save_config(const Config& config, std::string_view path_text);

struct Credentials {
    std::string username;
    std::string password;
};

// Reads the login name and password from the credential store.
[[nodiscard]] Result<Credentials> read_credentials();

}  // namespace quennet
