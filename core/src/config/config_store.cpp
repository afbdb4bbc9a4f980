#include "config/config_store.hpp"

// Placeholder until the TOML storage lands.
namespace quennet {

Result<std::filesystem::path> default_config_path() {
    return fail(CoreError::config("Cannot determine APPDATA directory"));
}

Result<Config> load_config(const std::optional<std::filesystem::path>& path) {
    std::filesystem::path p = path ? *path : std::filesystem::path{};
    return fail(CoreError::config("Config file not found: " + p.string() +
                                  ". Copy config.example.toml to " + p.string()));
}

Status save_config(const Config&, std::string_view) { return {}; }

Result<Credentials> read_credentials() { return fail(CoreError::config("not available")); }

}  // namespace quennet
