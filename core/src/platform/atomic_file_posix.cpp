#include "platform/atomic_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <system_error>

#include "platform/error_text.hpp"

namespace quennet::platform {

namespace fs = std::filesystem;
using detail::errno_text;

namespace {

// A save's temporary file is "." + the file name + "." + six letters or digits (mkstemp's suffix).
bool is_temp_name(std::string_view name, std::string_view prefix) {
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) return false;
    for (char c : name.substr(prefix.size()))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// A save killed before its rename leaves its temporary file behind. Each save removes such files
// of its own file: regular files of this user, untouched for a minute, that no save holds locked
// (a save holds its temporary file locked from creation until it has been renamed, and the lock
// dies with the process). Anything else, and any failure, is left alone.
void remove_stale_temps(const fs::path& folder, std::string_view prefix) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    const int dir_fd = ::dirfd(dir);
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        if (!is_temp_name(entry->d_name, prefix)) continue;
        struct stat st {};
        if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid() || now - st.st_mtime < 60)
            continue;
        const int fd = ::openat(dir_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && held.st_ino == st.st_ino &&
            held.st_dev == st.st_dev) {
            ::unlinkat(dir_fd, entry->d_name, 0);
        }
        ::close(fd);
    }
    ::closedir(dir);
}

}  // namespace

std::expected<void, std::string> replace_file(const fs::path& path, std::string_view text) {
    // Follow a symbolic link so that the link itself survives the rename.
    fs::path target = path;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(path, ec))) {
        fs::path resolved = fs::canonical(path, ec);
        if (!ec) target = resolved;
    }

    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    const std::string prefix = "." + target.filename().native() + ".";
    remove_stale_temps(folder, prefix);
    std::string temp = (folder / (prefix + "XXXXXX")).native();
    const int fd = ::mkstemp(temp.data());  // created with mode 0600
    if (fd < 0) return std::unexpected(errno_text(errno));
    // Held until the rename is done, so that no other save takes the file for a stale one.
    [[maybe_unused]] const int locked = ::flock(fd, LOCK_EX | LOCK_NB);

    auto give_up = [&](int code, bool close_fd) {
        if (close_fd) ::close(fd);
        ::unlink(temp.c_str());
        return std::unexpected(errno_text(code));
    };

    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) {
        if (::fchmod(fd, old.st_mode & 07777) != 0) return give_up(errno, true);
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
            // Only a privileged user can give the file back to its owner; otherwise the mode is kept.
            [[maybe_unused]] const int ignored = ::fchown(fd, old.st_uid, old.st_gid);
        }
    }

    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return give_up(errno, true);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return give_up(errno, true);
    if (::rename(temp.c_str(), target.c_str()) != 0) return give_up(errno, true);
    // The contents are on disk already (fsync above); closing also drops the lock.
    ::close(fd);

    // Make the rename itself durable; a failure here leaves a complete file either way.
    const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
    return {};
}

}  // namespace quennet::platform
