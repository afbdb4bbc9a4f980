#include "platform/terminal.hpp"

#include <atomic>
#include <cstdlib>

#include "platform/windows_api.hpp"

namespace quennet::platform {

namespace {

HANDLE handle(StdStream stream) {
    return GetStdHandle(stream == StdStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

// The console modes before the program switched virtual-terminal processing on, put back when it
// ends: the console outlives the program, and its next program expects the mode it had.
struct SavedMode {
    std::atomic<HANDLE> handle{nullptr};
    DWORD mode = 0;
};
SavedMode saved_modes[2];

void restore_modes() {
    for (SavedMode& saved : saved_modes) {
        if (HANDLE h = saved.handle.exchange(nullptr)) SetConsoleMode(h, saved.mode);
    }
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
    if (SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0) return false;
    SavedMode& saved = saved_modes[stream == StdStream::Output ? 0 : 1];
    saved.mode = mode;
    saved.handle.store(h);
    static const bool registered = std::atexit(restore_modes) == 0;
    (void)registered;
    return true;
}

}  // namespace quennet::platform
