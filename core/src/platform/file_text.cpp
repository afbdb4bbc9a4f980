#include "platform/file_text.hpp"

#include <cerrno>

#include "platform/error_text.hpp"

namespace quennet::platform {

std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
    std::FILE* file = detail::open_for_reading(path);
    if (file == nullptr) return std::unexpected(detail::errno_text(errno));

    std::string text;
    char buffer[16384];
    errno = 0;
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
        text.append(buffer, got);
        if (got < sizeof buffer) break;
    }
    const int read_errno = errno;
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return std::unexpected(detail::errno_text(read_errno != 0 ? read_errno : EIO));
    return text;
}

}  // namespace quennet::platform
