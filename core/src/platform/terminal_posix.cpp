#include "platform/terminal.hpp"

#include <unistd.h>

namespace quennet::platform {

namespace {
int descriptor(StdStream stream) { return stream == StdStream::Output ? STDOUT_FILENO : STDERR_FILENO; }
}  // namespace

bool is_terminal(StdStream stream) { return isatty(descriptor(stream)) == 1; }

bool enable_ansi_sequences(StdStream stream) { return is_terminal(stream); }

}  // namespace quennet::platform
