#include "platform/console.hpp"

#include <atomic>
#include <csignal>

namespace quennet::platform {

// Arguments and terminal output are bytes here, and the program takes them as UTF-8.
std::vector<std::string> utf8_arguments(int argc, char** argv) { return {argv, argv + argc}; }

void set_up_console() {}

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
