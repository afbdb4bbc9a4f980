#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quennet::platform {

// Replaces the file's contents so that readers see either the old or the new contents, never a
// torn or empty file: the text goes to a temporary file in the same folder, is flushed to disk and
// then renamed over the old file. The old file's permission bits (and, where allowed, its owner)
// carry over; a new file is readable and writable by its owner only (0600), because the
// configuration may hold credentials. A symbolic link at `path` is followed, so the link stays.
// Outside Windows, temporary files that killed saves of the same file left behind are removed
// once they are a minute old and no save holds them. Fails with the system's error text.
[[nodiscard]] std::expected<void, std::string> replace_file(const std::filesystem::path& path,
                                                            std::string_view text);

}  // namespace quennet::platform
