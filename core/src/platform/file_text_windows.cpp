#include "platform/file_text.hpp"

#include <cwchar>

namespace quennet::platform {

// Paths are UTF-16 here; their text form in messages and in the configuration is UTF-8.
std::string display_path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {reinterpret_cast<const char*>(text.data()), text.size()};
}

std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::FILE* detail::open_for_reading(const std::filesystem::path& path) { return _wfopen(path.c_str(), L"rb"); }

}  // namespace quennet::platform
