#include "platform/console.hpp"

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "platform/windows_text.hpp"

#include <shellapi.h>  // after <windows.h>

namespace quennet::platform {

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return {argv, argv + argc};
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) arguments.push_back(detail::narrow(wide[i], std::wcslen(wide[i])));
    LocalFree(wide);
    return arguments;
}

namespace {

// The console's output code page before the program changed it; 0 while it is unchanged.
std::atomic<UINT> saved_output_code_page{0};

void restore_output_code_page() {
    const UINT saved = saved_output_code_page.exchange(0);
    if (saved != 0) SetConsoleOutputCP(saved);
}

// Ctrl+C and Ctrl+Break end the program at once with STATUS_CONTROL_C_EXIT, as Windows' own
// default handler does (Wine 8's default handler exits with 0 instead). The console, shared with
// the shell, gets its code page back first.
BOOL WINAPI on_console_event(DWORD event) {
    restore_output_code_page();
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    return FALSE;
}

bool is_console(DWORD which) {
    DWORD mode = 0;
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

void set_up_console() {
    SetConsoleCtrlHandler(&on_console_event, TRUE);

    // Text mode would write every "\n" as "\r\n".
    std::fflush(stdout);
    std::fflush(stderr);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);

    if (!is_console(STD_OUTPUT_HANDLE) && !is_console(STD_ERROR_HANDLE)) return;
    const UINT current = GetConsoleOutputCP();
    if (current == 0 || current == CP_UTF8) return;
    if (!SetConsoleOutputCP(CP_UTF8)) return;
    saved_output_code_page = current;
    std::atexit(&restore_output_code_page);
}

}  // namespace quennet::platform
