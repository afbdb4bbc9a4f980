#include "platform/process.hpp"

#include <windows.h>

#include <cstdlib>
#include <system_error>

#include "platform/file_text.hpp"

namespace quennet::platform {

std::int64_t current_process_id() { return static_cast<std::int64_t>(::GetCurrentProcessId()); }

bool process_running(std::int64_t process_id) {
    if (process_id <= 0) return false;
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(process_id));
    if (process == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;
    const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return running;
}

std::expected<void, std::string> create_private_file(const std::filesystem::path& path) {
    std::error_code ec;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) return std::unexpected(ec.message() + ": " + display_path(path.parent_path()));
    }
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::unexpected(std::system_category().message(static_cast<int>(::GetLastError())) + ": " +
                               display_path(path));
    }
    ::CloseHandle(file);
    return {};
}

void crash_point(std::string_view point) {
    static const char* const wanted = std::getenv("QUENNET_TEST_CRASH_AT");
    if (wanted != nullptr && point == wanted) ::TerminateProcess(::GetCurrentProcess(), 137);
}

}  // namespace quennet::platform
