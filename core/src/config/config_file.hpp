#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

// File access for the configuration: whole-file UTF-8 reading and crash-safe replacement.
namespace quennet::detail {

// The path as shown in messages (UTF-8).
[[nodiscard]] std::string display_path(const std::filesystem::path& path);

// The path named by UTF-8 text (on Windows not the ANSI code page).
[[nodiscard]] std::filesystem::path path_from_utf8(std::string_view text);

// Reads the whole file. Fails with the system's error text, or with
// "stream did not contain valid UTF-8" when the bytes are not UTF-8.
[[nodiscard]] std::expected<std::string, std::string> read_utf8_file(const std::filesystem::path& path);

// Replaces the file's contents so that readers see either the old or the new contents, never a
// torn or empty file: the text goes to a temporary file in the same folder, is flushed to disk and
// then renamed over the old file. The old file's permission bits (and, where allowed, its owner)
// carry over; a new file is readable and writable by its owner only (0600), because the
// configuration may hold credentials. A symbolic link at `path` is followed, so the link stays.
// Outside Windows, temporary files that killed saves of the same file left behind are removed
// once they are a minute old and no save holds them.
[[nodiscard]] std::expected<void, std::string> replace_file(const std::filesystem::path& path,
                                                            std::string_view text);

}  // namespace quennet::detail
