#include "config/config_store.hpp"

#include <fmt/format.h>

#include <system_error>
#include <utility>

#include "config/config_file.hpp"
#include "config/toml_mapping.hpp"
#include "platform/app_data.hpp"
#include "platform/atomic_file.hpp"
#include "platform/credential_store.hpp"
#include "platform/diag.hpp"
#include "platform/file_text.hpp"

namespace quennet {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view username_account = "username";
constexpr std::string_view password_account = "password";

Status save_to(const Config& config, const fs::path& path) {
    const fs::path folder = path.parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) {
            return fail(CoreError::config(fmt::format("Failed to create config directory {}: {}",
                                                      platform::display_path(folder), ec.message())));
        }
    }
    auto text = config_to_toml(config);
    if (!text) return fail(CoreError::config(fmt::format("Failed to serialize config: {}", text.error())));
    if (auto written = platform::replace_file(path, *text); !written) {
        return fail(
            CoreError::config(fmt::format("Failed to write {}: {}", platform::display_path(path), written.error())));
    }
    return {};
}

// Moves both credentials into the credential store, then rewrites the file without them.
// Stops at the first failure; the caller ignores the outcome, so a failed migration leaves the
// credentials in the file and the next load tries again. A file that cannot be rewritten once the
// store holds them is said on standard error, since the secrets then stay readable in it.
Status migrate_credentials(const Config& config, const fs::path& path, const std::string& username,
                           const std::string& password) {
    if (auto stored = platform::store_credential(username_account, username); !stored) {
        return fail(CoreError::config(fmt::format("Failed to save username to keyring: {}", stored.error())));
    }
    if (auto stored = platform::store_credential(password_account, password); !stored) {
        return fail(CoreError::config(fmt::format("Failed to save password to keyring: {}", stored.error())));
    }
    // Always the file that was loaded: writing anywhere else would leave the credentials behind.
    auto saved = save_to(config, path);
    if (!saved) {
        diag::line(diag::Switch::Always,
                   "Warning: the login name and password remain in the configuration file in plain text; "
                   "it could not be rewritten without them: {}",
                   saved.error().message());
    }
    return saved;
}

}  // namespace

Result<fs::path> default_config_path() {
    auto folder = platform::app_data_dir();
    if (!folder) return fail(CoreError::config("Cannot determine APPDATA directory"));
    return *folder / "quennet" / "config.toml";
}

Result<Config> load_config(const std::optional<fs::path>& given) {
    fs::path path;
    if (given) {
        path = *given;
    } else {
        auto fallback = default_config_path();
        if (!fallback) return fail(std::move(fallback.error()));
        path = std::move(*fallback);
    }
    const std::string shown = platform::display_path(path);

    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
        return fail(CoreError::config(
            fmt::format("Config file not found: {}. Copy config.example.toml to {}", shown, shown)));
    }

    auto text = detail::read_utf8_file(path);
    if (!text) return fail(CoreError::config(fmt::format("Failed to read {}: {}", shown, text.error())));

    auto parsed = config_from_toml(*text);
    if (!parsed) return fail(CoreError::config(fmt::format("Failed to parse {}: {}", shown, parsed.error())));
    Config config = std::move(*parsed);

    std::optional<std::string> username = std::exchange(config.broker.username, std::nullopt);
    std::optional<std::string> password = std::exchange(config.broker.password, std::nullopt);
    if (username && password && !username->empty() && !password->empty()) {
        [[maybe_unused]] const Status migrated = migrate_credentials(config, path, *username, *password);
    }
    return config;
}

Status save_config(const Config& config, std::string_view path_text) {
    if (!path_text.empty()) return save_to(config, platform::path_from_utf8(path_text));
    auto path = default_config_path();
    if (!path) return fail(std::move(path.error()));
    return save_to(config, *path);
}

Result<Credentials> read_credentials() {
    auto username = platform::read_credential(username_account);
    if (!username) {
        return fail(CoreError::config(fmt::format("Failed to load username from keyring: {}", username.error())));
    }
    auto password = platform::read_credential(password_account);
    if (!password) {
        return fail(CoreError::config(fmt::format("Failed to load password from keyring: {}", password.error())));
    }
    return Credentials{std::move(*username), std::move(*password)};
}

}  // namespace quennet
