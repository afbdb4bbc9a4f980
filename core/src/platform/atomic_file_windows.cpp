#include "platform/atomic_file.hpp"

#include <algorithm>
#include <system_error>

#include "platform/windows_api.hpp"

namespace quennet::platform {

namespace fs = std::filesystem;

namespace {

std::string win_error_text(DWORD code) { return std::system_category().message(static_cast<int>(code)); }

}  // namespace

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

}  // namespace quennet::platform
