#include "platform/atomic_file.hpp"

#include <algorithm>
#include <random>
#include <system_error>
#include <vector>

#include "platform/windows_api.hpp"

namespace quennet::platform {

namespace fs = std::filesystem;

namespace {

std::string win_error_text(DWORD code) { return std::system_category().message(static_cast<int>(code)); }

// Gives `to` the access control list of `from`; failures are ignored.
void copy_access_rights(const fs::path& from, const fs::path& to) {
    DWORD size = 0;
    GetFileSecurityW(from.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
    if (size == 0) return;
    std::vector<unsigned char> descriptor(size);
    if (GetFileSecurityW(from.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), size, &size)) {
        SetFileSecurityW(to.c_str(), DACL_SECURITY_INFORMATION, descriptor.data());
    }
}

// The file a link at `path` leads to, so that the link itself survives the replace; `path`
// itself when it is no link, does not exist or cannot be resolved.
fs::path final_target(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return path;
    HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return path;
    std::wstring resolved(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(handle, resolved.data(), static_cast<DWORD>(resolved.size()), 0);
    if (length >= resolved.size()) {
        resolved.resize(length + 1);
        length = GetFinalPathNameByHandleW(handle, resolved.data(), static_cast<DWORD>(resolved.size()), 0);
    }
    CloseHandle(handle);
    if (length == 0 || length >= resolved.size()) return path;
    resolved.resize(length);
    return fs::path(resolved);
}

// "." + the file name + "." + six letters or digits, in the file's folder.
fs::path temp_name(const fs::path& target) {
    static constexpr wchar_t letters[] = L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 rng{std::random_device{}() ^ GetCurrentProcessId()};
    std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(letters)) - 2);
    std::wstring name = L"." + target.filename().wstring() + L".";
    for (int i = 0; i < 6; ++i) name += letters[pick(rng)];
    return target.parent_path() / name;
}

}  // namespace

std::expected<void, std::string> replace_file(const fs::path& path, std::string_view text) {
    const fs::path target = final_target(path);
    const DWORD old_attributes = GetFileAttributesW(target.c_str());
    // Neither a folder (a rename could take an empty one) nor a read-only file is replaced: Windows
    // refuses to rename over a read-only file, and Wine would not, so it is refused here for both.
    if (old_attributes != INVALID_FILE_ATTRIBUTES &&
        (old_attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
        return std::unexpected(win_error_text(ERROR_ACCESS_DENIED));
    }

    // The temporary file: a new name of its own, written only through this handle.
    fs::path temp;
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (int attempt = 0; handle == INVALID_HANDLE_VALUE; ++attempt) {
        temp = temp_name(target);
        handle = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            if ((code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) || attempt == 10) {
                return std::unexpected(win_error_text(code));
            }
        }
    }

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
    // On disk before the name moves over: after a crash the name leads to the old or the whole new text.
    if (!FlushFileBuffers(handle)) return give_up(GetLastError());
    CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;

    // The old file's attributes and access rights carry over, as the POSIX save keeps the
    // permission bits; access rights that cannot be copied leave the folder's inherited ones.
    if (old_attributes != INVALID_FILE_ATTRIBUTES) {
        constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                               FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
        if ((old_attributes & kept) != 0 && !SetFileAttributesW(temp.c_str(), old_attributes & kept)) {
            return give_up(GetLastError());
        }
        copy_access_rights(target, temp);
    }

    // One rename, which readers see whole. (ReplaceFileW is no replacement: without a backup name
    // it may move the old file aside first, and Wine's leaves that file behind when it fails.)
    if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return give_up(GetLastError());
    }
    return {};
}

}  // namespace quennet::platform
