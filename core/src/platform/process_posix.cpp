#include "platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/error_text.hpp"
#include "platform/file_text.hpp"

namespace quennet::platform {

std::int64_t current_process_id() { return static_cast<std::int64_t>(::getpid()); }

bool process_running(std::int64_t process_id) {
    if (process_id <= 0) return false;
    return ::kill(static_cast<pid_t>(process_id), 0) == 0 || errno == EPERM;
}

std::expected<void, std::string> create_private_file(const std::filesystem::path& path) {
    std::error_code ec;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) return std::unexpected(ec.message() + ": " + display_path(path.parent_path()));
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        // A symbolic link to the journal is the user's own choice: follow it, but create nothing.
        if (errno == ELOOP && ::access(path.c_str(), R_OK | W_OK) == 0) return {};
        return std::unexpected(detail::errno_text(errno) + ": " + display_path(path));
    }
    ::close(fd);
    return {};
}

void crash_point(std::string_view point) {
    static const char* const wanted = std::getenv("QUENNET_TEST_CRASH_AT");
    if (wanted != nullptr && point == wanted) ::kill(::getpid(), SIGKILL);
}

}  // namespace quennet::platform
