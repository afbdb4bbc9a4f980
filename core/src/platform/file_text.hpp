#pragma once

#include <cstdio>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

// Paths as text and whole-file reading.
namespace quennet::platform {

// The path as shown in messages (UTF-8).
[[nodiscard]] std::string display_path(const std::filesystem::path& path);

// The path named by UTF-8 text (on Windows not the ANSI code page).
[[nodiscard]] std::filesystem::path path_from_utf8(std::string_view text);

// The whole file as bytes. Fails with the system's error text.
[[nodiscard]] std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

namespace detail {

// Opens the file for reading bytes (the one step of read_file that differs between systems);
// null with errno set on failure.
[[nodiscard]] std::FILE* open_for_reading(const std::filesystem::path& path);

}  // namespace detail

}  // namespace quennet::platform
