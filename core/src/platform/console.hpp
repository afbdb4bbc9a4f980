#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

// The console program's surroundings: its arguments and its standard output and error.
namespace quennet::platform {

// The program's arguments as UTF-8 text, the program name first. Windows: read again from the
// process's UTF-16 command line (the C runtime's argv is in the ANSI code page and loses every
// character outside it). Elsewhere: argv as it is.
[[nodiscard]] std::vector<std::string> utf8_arguments(int argc, char** argv);

// Makes standard output and error carry UTF-8 text with "\n" line ends, called once at the start
// of main. Windows: both streams are put in binary mode, so a file or pipe gets exactly the bytes
// written; when either is a console window, the console's output code page is UTF-8 until the
// program ends; Ctrl+C and Ctrl+Break end the program at once with STATUS_CONTROL_C_EXIT, the
// system's status for an interrupted console program. Elsewhere: nothing to do (Ctrl+C is SIGINT,
// whose default action ends the program).
void set_up_console();

// A write to standard output that failed.
struct OutputFault {
    bool reader_gone = false;  // the pipe's reader closed it (EPIPE): nobody wants the rest
    std::string reason;        // the system's text, e.g. "No space left on device"
};

// Writes all of `bytes` to standard output at once (after whatever std::cout and stdout hold). A
// pipe whose reader has gone is a fault with reader_gone set, never a signal that ends the program.
[[nodiscard]] std::expected<void, OutputFault> write_output(std::string_view bytes);

// From this call on, Ctrl+C no longer ends the program: it is recorded for interrupt_requested(),
// so a program that follows a stream until Ctrl+C can close its connection and exit by itself.
// POSIX: SIGINT and SIGTERM; Windows: Ctrl+C and Ctrl+Break.
void catch_interrupt();

// True once Ctrl+C has been pressed after catch_interrupt().
[[nodiscard]] bool interrupt_requested();

}  // namespace quennet::platform
