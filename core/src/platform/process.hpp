#pragma once

// The running process and others, and files kept private to the user.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quennet::platform {

// This process's id.
[[nodiscard]] std::int64_t current_process_id();

// Whether a process with this id is running (a process of another user counts).
[[nodiscard]] bool process_running(std::int64_t process_id);

// Makes sure `path` names a file, creating it empty when it is missing, readable and writable by
// its owner only (outside Windows; on Windows the user's own folder keeps it private), together
// with its missing folders. An existing file is left as it is. Fails with the system's error text.
[[nodiscard]] std::expected<void, std::string> create_private_file(const std::filesystem::path& path);

// A test hook: when the environment variable QUENNET_TEST_CRASH_AT names `point`, the process is
// killed here at once, as a power cut or SIGKILL would end it (no clean-up, no buffers flushed).
void crash_point(std::string_view point);

}  // namespace quennet::platform
