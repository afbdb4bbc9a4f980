#include "platform/console.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "platform/error_text.hpp"

namespace quennet::platform {

// Arguments and terminal output are bytes here, and the program takes them as UTF-8.
std::vector<std::string> utf8_arguments(int argc, char** argv) { return {argv, argv + argc}; }

void set_up_console() { std::signal(SIGPIPE, SIG_IGN); }

std::expected<void, OutputFault> write_output(std::string_view bytes) {
    std::cout.flush();
    std::fflush(stdout);
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0) {
            const int code = errno;
            if (code == EINTR) continue;
            return std::unexpected(OutputFault{code == EPIPE, detail::errno_text(code)});
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

namespace {
// Written by the signal handler: lock-free, so safe there.
std::atomic<bool> interrupt_seen{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void on_interrupt(int) { interrupt_seen.store(true); }
}  // namespace

void catch_interrupt() {
    struct sigaction action {};
    action.sa_handler = &on_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool interrupt_requested() { return interrupt_seen.load(); }

}  // namespace quennet::platform
