#include "config/config_file.hpp"

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <system_error>

#include "model/utf8.hpp"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#endif

namespace quennet::detail {

namespace fs = std::filesystem;

namespace {

std::string errno_text(int code) { return std::generic_category().message(code); }

#ifdef _WIN32
std::string win_error_text(DWORD code) { return std::system_category().message(static_cast<int>(code)); }
#endif

}  // namespace

std::string display_path(const fs::path& path) {
#ifdef _WIN32
    const std::u8string text = path.u8string();
    return {reinterpret_cast<const char*>(text.data()), text.size()};
#else
    return path.native();
#endif
}

fs::path path_from_utf8(std::string_view text) {
#ifdef _WIN32
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
#else
    return fs::path(std::string(text));
#endif
}

std::expected<std::string, std::string> read_utf8_file(const fs::path& path) {
#ifdef _WIN32
    std::FILE* file = _wfopen(path.c_str(), L"rb");
#else
    std::FILE* file = std::fopen(path.c_str(), "rb");
#endif
    if (file == nullptr) return std::unexpected(errno_text(errno));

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
    if (failed) return std::unexpected(errno_text(read_errno != 0 ? read_errno : EIO));
    if (!utf8::valid(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
    return text;
}

#ifdef _WIN32

std::expected<void, std::string> replace_file(const fs::path& path, std::string_view text) {
    fs::path temp = path;
    temp += L".tmp" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64());
    HANDLE handle = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::unexpected(win_error_text(GetLastError()));

    auto give_up = [&](DWORD code) {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
        DeleteFileW(temp.c_str());
        return std::unexpected(win_error_text(code));
    };
    std::size_t done = 0;
    while (done < text.size()) {
        const std::size_t chunk = std::min<std::size_t>(text.size() - done, 1u << 30);
        DWORD written = 0;
        if (!WriteFile(handle, text.data() + done, static_cast<DWORD>(chunk), &written, nullptr)) {
            return give_up(GetLastError());
        }
        done += written;
    }
    if (!FlushFileBuffers(handle)) return give_up(GetLastError());
    CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;

    // ReplaceFileW keeps the replaced file's security descriptor and attributes.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    BOOL ok = FALSE;
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        ok = ReplaceFileW(path.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
    } else {
        ok = MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    }
    if (!ok) return give_up(GetLastError());
    return {};
}

#else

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

#endif

}  // namespace quennet::detail
