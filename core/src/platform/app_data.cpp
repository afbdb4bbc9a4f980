#include "platform/app_data.hpp"

#include <cstdlib>

#ifdef _WIN32
#include <cwchar>
#endif

namespace quennet::platform {

namespace {

#ifdef _WIN32
std::optional<std::filesystem::path> env_path(const wchar_t* name) {
    const wchar_t* value = _wgetenv(name);
    if (value == nullptr || *value == L'\0') return std::nullopt;
    return std::filesystem::path(value);
}
#else
std::optional<std::filesystem::path> env_path(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::filesystem::path(value);
}
#endif

}  // namespace

std::optional<std::filesystem::path> app_data_dir() {
#ifdef _WIN32
    return env_path(L"APPDATA");
#else
    if (auto dir = env_path("APPDATA")) return dir;
    if (auto dir = env_path("XDG_CONFIG_HOME")) return dir;
    if (auto home = env_path("HOME")) return *home / ".config";
    return std::nullopt;
#endif
}

}  // namespace quennet::platform
