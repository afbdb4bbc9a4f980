// The terminal in raw mode for real: a pseudo-terminal whose slave side the guard switches, keys
// written on the master side as a terminal emulator writes them, read and decoded.

#include <gtest/gtest.h>

#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "key_print.hpp"
#include "keys/escape_decoder.hpp"
#include "platform/key_input.hpp"

namespace quennet::tui {
namespace {

using namespace std::chrono_literals;
using platform::RawTerminal;

// Both ends of a fresh pseudo-terminal, in the system's default (cooked) settings.
class PseudoTerminal : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0) << std::strerror(errno);
    }
    void TearDown() override {
        if (master_ >= 0) ::close(master_);
        if (slave_ >= 0) ::close(slave_);
    }

    void type(std::string_view bytes) const {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    termios settings() const {
        termios t{};
        EXPECT_EQ(::tcgetattr(slave_, &t), 0);
        return t;
    }

    int master_ = -1;
    int slave_ = -1;
};

// The settings compared field by field (the structure has padding).
void expect_same_settings(const termios& a, const termios& b) {
    EXPECT_EQ(a.c_iflag, b.c_iflag);
    EXPECT_EQ(a.c_oflag, b.c_oflag);
    EXPECT_EQ(a.c_cflag, b.c_cflag);
    EXPECT_EQ(a.c_lflag, b.c_lflag);
    EXPECT_EQ(std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc), 0);
    EXPECT_EQ(::cfgetispeed(&a), ::cfgetispeed(&b));
    EXPECT_EQ(::cfgetospeed(&a), ::cfgetospeed(&b));
}

// Reads and decodes until `count` events came or a second passed, expiring the decoder as a
// reader does: never waiting past its deadline.
std::vector<InputEvent> read_events(RawTerminal& terminal, EscapeDecoder& decoder, std::size_t count) {
    std::vector<InputEvent> out;
    const auto give_up = EscapeDecoder::Clock::now() + 1s;
    while (out.size() < count && EscapeDecoder::Clock::now() < give_up) {
        auto wait = 50ms;
        if (const auto deadline = decoder.deadline()) {
            wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - EscapeDecoder::Clock::now());
            if (wait < 0ms) wait = 0ms;
        }
        const auto bytes = terminal.read(wait);
        EXPECT_TRUE(bytes.has_value()) << bytes.error().reason;
        if (!bytes) break;
        const auto now = EscapeDecoder::Clock::now();
        if (bytes->empty()) {
            decoder.expire(now, out);
        } else {
            decoder.feed(*bytes, now, out);
        }
    }
    return out;
}

TEST_F(PseudoTerminal, RawModeDeliversEveryKeyAndPutsTheSettingsBack) {
    termios cooked = settings();
    // Start from a terminal as a shell leaves it: line editing, echo, signals, CR to NL.
    cooked.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    cooked.c_iflag |= ICRNL | IXON;
    ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &cooked), 0);
    const termios before = settings();
    {
        auto terminal = RawTerminal::enter(slave_);
        ASSERT_TRUE(terminal.has_value()) << terminal.error();
        const termios raw = settings();
        EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);

        // No line end needed, Ctrl+C and Ctrl+Z are bytes, CR stays CR, Ctrl+S does not stop output.
        EscapeDecoder decoder;
        type("\x1b" "1" "!" "\x1b[1;5A" "\x1b[3~" "\x1bOQ" "\x03" "\x1a" "\x13" "\r" "é");
        const std::vector<InputEvent> expected = {
            press(alt(U'1')), press(U'!'), press(with(NamedKey::Up, true, false, false)), press(NamedKey::Delete),
            press(NamedKey::F2), press(ctrl(U'c')), press(ctrl(U'z')), press(ctrl(U's')), press(NamedKey::Enter),
            press(U'é'),
        };
        EXPECT_EQ(read_events(*terminal, decoder, expected.size()), expected);
        // Nothing was echoed back to the terminal's screen.
        pollfd echo{master_, POLLIN, 0};
        EXPECT_EQ(::poll(&echo, 1, 0), 0);

        // A lone Esc comes once its time is out; a key typed after it is a key of its own.
        type("\x1b");
        EXPECT_EQ(read_events(*terminal, decoder, 1), std::vector<InputEvent>{press(NamedKey::Escape)});
        // So it is when the reader does not settle the Esc in time: the next read decides.
        type("\x1b");
        std::vector<InputEvent> late;
        const auto esc = terminal->read(1s);
        ASSERT_TRUE(esc.has_value());
        decoder.feed(*esc, EscapeDecoder::Clock::now(), late);
        EXPECT_TRUE(late.empty());
        std::this_thread::sleep_for(60ms);
        type("1");
        const auto rest = read_events(*terminal, decoder, 2);
        late.insert(late.end(), rest.begin(), rest.end());
        EXPECT_EQ(late, (std::vector<InputEvent>{press(NamedKey::Escape), press(U'1')}));

        // With nothing typed, a read gives nothing once its time is out.
        const auto start = std::chrono::steady_clock::now();
        const auto nothing = terminal->read(30ms);
        ASSERT_TRUE(nothing.has_value());
        EXPECT_TRUE(nothing->empty());
        EXPECT_GE(std::chrono::steady_clock::now() - start, 25ms);
    }
    expect_same_settings(settings(), before);
}

TEST_F(PseudoTerminal, AGuardMovedOutOfPutsTheSettingsBackOnce) {
    const termios before = settings();
    {
        auto entered = RawTerminal::enter(slave_);
        ASSERT_TRUE(entered.has_value());
        RawTerminal moved = std::move(*entered);
        EXPECT_EQ(moved.fd(), slave_);
        EXPECT_EQ(settings().c_lflag & ICANON, 0u);
    }
    expect_same_settings(settings(), before);
}

TEST_F(PseudoTerminal, AReadAfterTheTerminalHasGoneSaysSo) {
    auto terminal = RawTerminal::enter(slave_);
    ASSERT_TRUE(terminal.has_value());
    ::close(master_);
    master_ = -1;
    const auto read = terminal->read(1s);
    ASSERT_FALSE(read.has_value());
    EXPECT_TRUE(read.error().closed) << read.error().reason;
}

TEST(RawTerminal, RefusesWhatIsNoTerminal) {
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    const auto terminal = RawTerminal::enter(pipe_ends[0]);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    ASSERT_FALSE(terminal.has_value());
    EXPECT_EQ(terminal.error(), std::generic_category().message(ENOTTY));
}

TEST_F(PseudoTerminal, AWindowSizeChangeWakesAWaitingRead) {
    platform::watch_window_size();
    auto terminal = RawTerminal::enter(slave_);
    ASSERT_TRUE(terminal.has_value());
    EXPECT_FALSE(platform::window_size_changed());
    const pthread_t reader = ::pthread_self();
    std::thread resizer([reader] {
        std::this_thread::sleep_for(50ms);
        ::pthread_kill(reader, SIGWINCH);
    });
    const auto start = std::chrono::steady_clock::now();
    const auto read = terminal->read(5s);
    const auto waited = std::chrono::steady_clock::now() - start;
    resizer.join();
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(read->empty());
    EXPECT_LT(waited, 4s);
    EXPECT_TRUE(platform::window_size_changed());
    EXPECT_FALSE(platform::window_size_changed());
}

}  // namespace
}  // namespace quennet::tui
