#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quennet::testing {

// Sends the process's standard error (file descriptor 2) into a pipe while it lives and
// collects what arrives, line by line, so tests can wait for lines written by other threads.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Every complete line so far.
    [[nodiscard]] std::vector<std::string> lines() const;
    // The lines once there are at least `count` of them (or what there is after `timeout`).
    [[nodiscard]] std::vector<std::string> lines(std::size_t count,
                                                 std::chrono::milliseconds timeout = std::chrono::seconds(3)) const;
    // Waits until `line` has been written `count` times in all.
    bool wait_for(const std::string& line, std::chrono::milliseconds timeout, int count = 1) const;
    // How often `line` has been written.
    [[nodiscard]] int count(const std::string& line) const;

private:
    void read_loop();

    int saved_fd_ = -1;
    int read_fd_ = -1;
    int write_fd_ = -1;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::string partial_;
    std::vector<std::string> lines_;
    std::thread reader_;
};

}  // namespace quennet::testing
