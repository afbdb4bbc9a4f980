#include "platform/key_input.hpp"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "platform/error_text.hpp"

namespace quennet::platform {

using detail::errno_text;

struct RawTerminal::Saved {
    termios settings{};
};

RawTerminal::RawTerminal(int fd, std::unique_ptr<Saved> saved) : fd_(fd), saved_(std::move(saved)) {}

RawTerminal::RawTerminal(RawTerminal&& other) noexcept : fd_(other.fd_), saved_(std::move(other.saved_)) {
    other.fd_ = -1;
}

std::expected<RawTerminal, std::string> RawTerminal::enter(int fd) {
    auto saved = std::make_unique<Saved>();
    if (::tcgetattr(fd, &saved->settings) != 0) return std::unexpected(errno_text(errno));

    // cfmakeraw's settings, written out: bytes as typed, 8 bits, no signals from keys, no echo,
    // no CR/LF translation either way. A read returns as soon as one byte is there.
    termios raw = saved->settings;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // TCSANOW: waiting for output to drain (TCSADRAIN) would hang on a pseudo-terminal whose
    // other side does not read.
    if (::tcsetattr(fd, TCSANOW, &raw) != 0) return std::unexpected(errno_text(errno));
    // tcsetattr succeeds when any of the changes took; the terminal must have taken them all.
    termios now{};
    if (::tcgetattr(fd, &now) != 0 || (now.c_lflag & (ICANON | ECHO | ISIG)) != 0 || (now.c_iflag & ICRNL) != 0) {
        ::tcsetattr(fd, TCSANOW, &saved->settings);
        return std::unexpected(std::string("the terminal does not take raw mode"));
    }
    return RawTerminal(fd, std::move(saved));
}

RawTerminal::~RawTerminal() {
    if (!saved_) return;
    // Interrupted by a signal, the restore is tried again: a terminal left raw is unusable.
    while (::tcsetattr(fd_, TCSANOW, &saved_->settings) != 0 && errno == EINTR) {
    }
}

std::expected<std::string, InputFault> RawTerminal::read(std::chrono::milliseconds timeout) {
    pollfd watched{fd_, POLLIN, 0};
    const int ready = ::poll(&watched, 1, static_cast<int>(timeout.count()));
    if (ready == 0) return std::string();
    if (ready < 0) {
        if (errno == EINTR) return std::string();
        return std::unexpected(InputFault{false, errno_text(errno)});
    }
    if ((watched.revents & POLLIN) == 0) {
        // POLLHUP without data: the other side of the terminal has gone.
        if ((watched.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            return std::unexpected(InputFault{true, "the terminal has gone"});
        return std::string();
    }
    char buffer[4096];
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got > 0) return std::string(buffer, static_cast<std::size_t>(got));
    if (got == 0) return std::unexpected(InputFault{true, "end of input"});
    if (errno == EINTR || errno == EAGAIN) return std::string();
    // A pseudo-terminal whose master side was closed reads EIO.
    return std::unexpected(InputFault{errno == EIO, errno_text(errno)});
}

namespace {

std::atomic<bool> size_changed{false};

void on_window_size_change(int) { size_changed.store(true); }

}  // namespace

void watch_window_size() {
    struct sigaction action {};
    action.sa_handler = &on_window_size_change;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a poll waiting for keys returns at once
    ::sigaction(SIGWINCH, &action, nullptr);
}

bool window_size_changed() { return size_changed.exchange(false); }

}  // namespace quennet::platform
