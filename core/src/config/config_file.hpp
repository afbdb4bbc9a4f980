#pragma once

#include <expected>
#include <filesystem>
#include <string>

// Reading the configuration file's text.
namespace quennet::detail {

// Reads the whole file. Fails with the system's error text, or with
// "stream did not contain valid UTF-8" when the bytes are not UTF-8.
[[nodiscard]] std::expected<std::string, std::string> read_utf8_file(const std::filesystem::path& path);

}  // namespace quennet::detail
