#include "platform/console.hpp"

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <iostream>

#include "platform/error_text.hpp"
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

// Ctrl+C and Ctrl+Break end the program at once with STATUS_CONTROL_C_EXIT, the status Windows'
// own default handler gives (Wine 8's default handler exits with 0 instead). TerminateProcess
// rather than the default's ExitProcess: no exit handler or static destructor runs beside a main
// thread stopped anywhere (one holding a lock would hang the exit), as SIGINT ends the program
// elsewhere. The console, shared with the shell, gets its code page back first.
// Once catch_interrupt() has run, Ctrl+C and Ctrl+Break are only recorded.
std::atomic<bool> catching_interrupt{false};
std::atomic<bool> interrupt_seen{false};

BOOL WINAPI on_console_event(DWORD event) {
    if ((event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) && catching_interrupt.load()) {
        interrupt_seen.store(true);
        return TRUE;
    }
    restore_output_code_page();
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    }
    return FALSE;
}

constexpr std::size_t kConsoleBuffer = 1 << 16;

bool is_console(DWORD which) {
    DWORD mode = 0;
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

void catch_interrupt() { catching_interrupt.store(true); }

bool interrupt_requested() { return interrupt_seen.load(); }

void set_up_console() {
    SetConsoleCtrlHandler(&on_console_event, TRUE);

    // Text mode would write every "\n" as "\r\n".
    std::fflush(stdout);
    std::fflush(stderr);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);

    // Unbuffered, the C runtime hands a console short writes one byte at a time, and a console
    // shows each byte of a multi-byte UTF-8 character alone as a wrong one. Buffered (the C
    // runtime has no line buffering), each output statement reaches the console whole: std::cerr
    // and the diagnostics writer flush after each one, std::cout is made to.
    const bool console_out = is_console(STD_OUTPUT_HANDLE);
    const bool console_err = is_console(STD_ERROR_HANDLE);
    if (console_out) {
        std::setvbuf(stdout, nullptr, _IOFBF, kConsoleBuffer);
        std::cout.setf(std::ios::unitbuf);
    }
    if (console_err) std::setvbuf(stderr, nullptr, _IOFBF, kConsoleBuffer);

    if (!console_out && !console_err) return;
    const UINT current = GetConsoleOutputCP();
    if (current == 0 || current == CP_UTF8) return;
    if (!SetConsoleOutputCP(CP_UTF8)) return;
    saved_output_code_page = current;
    // Exit handlers run before the C runtime's last flush: what is still buffered goes out first.
    std::atexit([] {
        std::fflush(stdout);
        std::fflush(stderr);
        restore_output_code_page();
    });
}

// Through the C runtime's stdout, which set_up_console has put in binary mode and, on a console,
// made buffered: the bytes reach a console whole. The runtime turns a closed pipe
// (ERROR_BROKEN_PIPE, ERROR_NO_DATA) into EPIPE.
std::expected<void, OutputFault> write_output(std::string_view bytes) {
    std::cout.flush();
    errno = 0;
    const std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    if (written == bytes.size() && std::fflush(stdout) == 0) return {};
    const int code = errno != 0 ? errno : EIO;
    std::clearerr(stdout);
    return std::unexpected(OutputFault{code == EPIPE, detail::errno_text(code)});
}

}  // namespace quennet::platform
