#include "cli_child.hpp"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace quennet::testing {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

CliChild::CliChild(std::vector<std::string> args, Output output) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (output == Output::Terminal) {
        int master = -1;
        struct winsize size {};
        size.ws_row = 50;
        size.ws_col = 120;
        pid_ = forkpty(&master, nullptr, nullptr, &size);
        if (pid_ == 0) {
            close_range(3, ~0U, 0);  // none of the simulator's sockets lives on in the binary
            execv(argv[0], argv.data());
            _exit(127);
        }
        readers_.emplace_back([this, master] { read_into(master, out_); });
        return;
    }
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        close_range(3, ~0U, 0);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    readers_.emplace_back([this, fd = out[0]] { read_into(fd, out_); });
    readers_.emplace_back([this, fd = err[0]] { read_into(fd, err_); });
}

CliChild::~CliChild() {
    if (pid_ > 0 && !wait_exit(0ms)) {
        kill(pid_, SIGKILL);
        wait_exit(10s);
    }
    for (auto& r : readers_) r.join();
}

// Reads until the end (a pipe's writer closed, or EIO once a terminal's last user has gone).
void CliChild::read_into(int fd, std::string& target) {
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::lock_guard lock(mutex_);
        target.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    std::lock_guard lock(mutex_);
    ++readers_done_;
}

bool CliChild::wait_for(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (done(out())) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
}

void CliChild::signal(int number) {
    if (pid_ > 0 && !status_) kill(pid_, number);
}

std::optional<int> CliChild::wait_exit(std::chrono::milliseconds timeout) {
    if (status_ || pid_ <= 0) return status_;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            // Its output may still be on its way through the pipes.
            const auto drained_by = Clock::now() + 2s;
            while (Clock::now() < drained_by) {
                {
                    std::lock_guard lock(mutex_);
                    if (readers_done_ == readers_.size()) break;
                }
                std::this_thread::sleep_for(2ms);
            }
            return status_;
        }
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(2ms);
    }
}

std::string CliChild::out() {
    std::lock_guard lock(mutex_);
    return out_;
}

std::string CliChild::err() {
    std::lock_guard lock(mutex_);
    return err_;
}

}  // namespace quennet::testing
