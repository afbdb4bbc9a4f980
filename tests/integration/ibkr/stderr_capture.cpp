#include "stderr_capture.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace quennet::testing {

StderrCapture::StderrCapture() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    read_fd_ = fds[0];
    write_fd_ = fds[1];
    std::fflush(stderr);
    saved_fd_ = ::dup(2);
    ::dup2(write_fd_, 2);
    reader_ = std::thread([this] { read_loop(); });
}

StderrCapture::~StderrCapture() {
    if (saved_fd_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_fd_, 2);
    ::close(saved_fd_);
    ::close(write_fd_);  // the reader sees the end once no descriptor 2 points at the pipe
    if (reader_.joinable()) reader_.join();
    ::close(read_fd_);
}

void StderrCapture::read_loop() {
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(read_fd_, buf, sizeof buf);
        if (n <= 0) break;
        std::lock_guard lock(mutex_);
        partial_.append(buf, static_cast<std::size_t>(n));
        for (auto nl = partial_.find('\n'); nl != std::string::npos; nl = partial_.find('\n')) {
            lines_.push_back(partial_.substr(0, nl));
            partial_.erase(0, nl + 1);
        }
        changed_.notify_all();
    }
}

std::vector<std::string> StderrCapture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<std::string> StderrCapture::lines(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return lines_.size() >= count; });
    return lines_;
}

int StderrCapture::count(const std::string& line) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(lines_.begin(), lines_.end(), line));
}

bool StderrCapture::wait_for(const std::string& line, std::chrono::milliseconds timeout, int count) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        return std::count(lines_.begin(), lines_.end(), line) >= count;
    });
}

}  // namespace quennet::testing
