#include "platform/file_text.hpp"

namespace quennet::platform {

// Paths are bytes here, and the program takes them as UTF-8.
std::string display_path(const std::filesystem::path& path) { return path.native(); }

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(std::string(text)); }

std::FILE* detail::open_for_reading(const std::filesystem::path& path) { return std::fopen(path.c_str(), "rb"); }

}  // namespace quennet::platform
