#include "platform/terminal.hpp"

#include "platform/windows_api.hpp"

namespace quennet::platform {

namespace {
HANDLE handle(StdStream stream) {
    return GetStdHandle(stream == StdStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}
}  // namespace

// A console handle is the only terminal here: GetConsoleMode fails for files, pipes and NUL.
bool is_terminal(StdStream stream) {
    DWORD mode = 0;
    HANDLE h = handle(stream);
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

bool enable_ansi_sequences(StdStream stream) {
    HANDLE h = handle(stream);
    DWORD mode = 0;
    if (h == nullptr || h == INVALID_HANDLE_VALUE || GetConsoleMode(h, &mode) == 0) return false;
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
    return SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace quennet::platform
