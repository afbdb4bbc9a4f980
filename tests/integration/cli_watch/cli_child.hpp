#pragma once

// One running quennet-cli whose output the test reads while it runs: from a pseudo-terminal (both
// streams on it, as a user at a terminal sees them) or from two pipes (redirected).
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quennet::testing {

class CliChild {
public:
    enum class Output { Terminal, Redirected };

    CliChild(std::vector<std::string> args, Output output);
    ~CliChild();  // kills a child still running
    CliChild(const CliChild&) = delete;
    CliChild& operator=(const CliChild&) = delete;

    // Waits until the output read so far satisfies `done` (true) or the time runs out (false).
    bool wait_for(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds timeout);
    bool wait_for_text(const std::string& text, std::chrono::milliseconds timeout) {
        return wait_for([&](const std::string& out) { return out.find(text) != std::string::npos; }, timeout);
    }

    void signal(int number);
    // Waits for the end; the exit status (or 128 + signal), nullopt when it did not end in time.
    // Once it ended, what it wrote is read to the end too (for up to 2 s more), so that out() and
    // err() hold its last words.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);

    std::string out();  // the terminal's bytes, or standard output
    std::string err();  // standard error (empty for a terminal)

private:
    void read_into(int fd, std::string& target);

    pid_t pid_ = -1;
    std::mutex mutex_;
    std::string out_, err_;
    std::vector<std::thread> readers_;
    std::size_t readers_done_ = 0;  // readers that reached the end; under mutex_
    std::optional<int> status_;
};

}  // namespace quennet::testing
