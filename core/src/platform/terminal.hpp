#pragma once

// Whether the program's standard output or error is an interactive terminal, and switching a
// terminal to take the ANSI sequences that move the cursor and erase text.
namespace quennet::platform {

enum class StdStream { Output, Error };

// True when the stream is a terminal a user looks at (a console window on Windows; a tty
// elsewhere). A file, a pipe or /dev/null is not.
[[nodiscard]] bool is_terminal(StdStream stream);

// Makes the terminal behind `stream` act on ANSI escape sequences. Returns false when the stream
// is not a terminal or the terminal cannot do so. Windows: switches on the console's
// virtual-terminal processing; elsewhere a terminal takes them already.
[[nodiscard]] bool enable_ansi_sequences(StdStream stream);

}  // namespace quennet::platform
