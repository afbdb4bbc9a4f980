#include "platform/console.hpp"

#include <pthread.h>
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

void set_up_console() {}

// A write to a pipe whose reader has gone raises SIGPIPE in the writing thread, whose default action
// ends the program with the signal's status. The writes here block it for their own thread and
// take back the one they raised, so they see EPIPE instead; the signal's disposition stays as it is.
std::expected<void, OutputFault> write_output(std::string_view bytes) {
    std::cout.flush();
    std::fflush(stdout);
    sigset_t pipe_signal, saved;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &saved);
    sigset_t pending;
    sigpending(&pending);
    const bool already_pending = sigismember(&pending, SIGPIPE) == 1;

    std::expected<void, OutputFault> result;
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0) {
            const int code = errno;
            if (code == EINTR) continue;
            if (code == EPIPE && !already_pending) {
                const timespec none{};
                while (sigtimedwait(&pipe_signal, nullptr, &none) < 0 && errno == EINTR) {
                }
            }
            result = std::unexpected(OutputFault{code == EPIPE, detail::errno_text(code)});
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return result;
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
