#pragma once

// Runs a program under strace, watching only the system calls that create, change or remove
// file-system entries, and reads back which paths it tried to write.

#include <filesystem>
#include <string>
#include <vector>

namespace quennet::hygiene {

// One call from the trace that writes: opening for writing or creating, renaming, linking,
// making or removing an entry, truncating, binding a named socket.
struct FileWrite {
    std::string call;                // system call name, e.g. "openat"
    std::filesystem::path path;      // made absolute against the working directory
    std::filesystem::path new_path;  // second path of rename/link calls, else empty
    std::string line;                // the trace line, for messages
};

// The strace binary to use, or empty when none is installed.
[[nodiscard]] std::string strace_binary();

// The argument vector that runs `argv` under strace, writing its trace to `log`.
[[nodiscard]] std::vector<std::string> traced(const std::string& strace, const std::filesystem::path& log,
                                              const std::vector<std::string>& argv);

// The writing calls of a trace. Relative paths are resolved against the call's first directory
// descriptor when it names one, else against `working_dir`.
[[nodiscard]] std::vector<FileWrite> file_writes(const std::filesystem::path& log,
                                                 const std::filesystem::path& working_dir);

}  // namespace quennet::hygiene
