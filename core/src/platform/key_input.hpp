#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <variant>
#include <vector>

// Key input for a full-screen program, the part that asks the system: a terminal in raw mode and
// its bytes (POSIX), the console's input records (Windows). What the bytes and records mean is
// decided elsewhere (tui/src/keys), from the plain records below, so that code runs and is tested
// on every system.
namespace quennet::platform {

// What a console key record (Windows' KEY_EVENT_RECORD) holds, without <windows.h>.
struct ConsoleKeyRecord {
    bool key_down = false;
    std::uint16_t repeat_count = 1;
    std::uint16_t virtual_key = 0;
    std::uint16_t scan_code = 0;
    char16_t character = 0;  // one UTF-16 unit; a character outside the BMP comes as two records
    std::uint32_t control_keys = 0;

    bool operator==(const ConsoleKeyRecord&) const = default;
};

// A window-size record: the console's new buffer size.
struct ConsoleResizeRecord {
    std::int16_t columns = 0;
    std::int16_t rows = 0;

    bool operator==(const ConsoleResizeRecord&) const = default;
};

using ConsoleInputRecord = std::variant<ConsoleKeyRecord, ConsoleResizeRecord>;

// The bits of ConsoleKeyRecord::control_keys, with Windows' values (key_input_windows.cpp checks them).
namespace control_key {
inline constexpr std::uint32_t kRightAlt = 0x0001;
inline constexpr std::uint32_t kLeftAlt = 0x0002;
inline constexpr std::uint32_t kRightCtrl = 0x0004;
inline constexpr std::uint32_t kLeftCtrl = 0x0008;
inline constexpr std::uint32_t kShift = 0x0010;
inline constexpr std::uint32_t kNumLock = 0x0020;
inline constexpr std::uint32_t kScrollLock = 0x0040;
inline constexpr std::uint32_t kCapsLock = 0x0080;
inline constexpr std::uint32_t kEnhanced = 0x0100;
}  // namespace control_key

// The virtual-key codes the key reader tells apart, with Windows' values. Letters and digits are
// their ASCII capitals and digits ('A' = 0x41, '1' = 0x31).
namespace virtual_key {
inline constexpr std::uint16_t kBack = 0x08;
inline constexpr std::uint16_t kTab = 0x09;
inline constexpr std::uint16_t kReturn = 0x0D;
inline constexpr std::uint16_t kShift = 0x10;
inline constexpr std::uint16_t kControl = 0x11;
inline constexpr std::uint16_t kMenu = 0x12;  // Alt
inline constexpr std::uint16_t kPause = 0x13;
inline constexpr std::uint16_t kCapital = 0x14;
inline constexpr std::uint16_t kEscape = 0x1B;
inline constexpr std::uint16_t kPrior = 0x21;  // Page Up
inline constexpr std::uint16_t kNext = 0x22;   // Page Down
inline constexpr std::uint16_t kEnd = 0x23;
inline constexpr std::uint16_t kHome = 0x24;
inline constexpr std::uint16_t kLeft = 0x25;
inline constexpr std::uint16_t kUp = 0x26;
inline constexpr std::uint16_t kRight = 0x27;
inline constexpr std::uint16_t kDown = 0x28;
inline constexpr std::uint16_t kInsert = 0x2D;
inline constexpr std::uint16_t kDelete = 0x2E;
inline constexpr std::uint16_t kLeftWin = 0x5B;
inline constexpr std::uint16_t kRightWin = 0x5C;
inline constexpr std::uint16_t kF1 = 0x70;
inline constexpr std::uint16_t kF12 = 0x7B;
inline constexpr std::uint16_t kNumLock = 0x90;
inline constexpr std::uint16_t kScroll = 0x91;
inline constexpr std::uint16_t kLeftShift = 0xA0;  // 0xA0-0xA5: the left and right Shift, Ctrl, Alt
inline constexpr std::uint16_t kRightMenu = 0xA5;
inline constexpr std::uint16_t kPacket = 0xE7;  // a character written as input, not typed on a key
}  // namespace virtual_key

// A read of key input that failed.
struct InputFault {
    bool closed = false;  // the terminal or console is gone (hang-up, end of input)
    std::string reason;   // the system's text
};

#if defined(_WIN32)

// The console's input in the mode a full-screen program wants: key records with their virtual key
// and control-key state, window-size records, Ctrl+C as a key (not a signal), no line editing, no
// echo, no mouse or quick-edit selection, no VT sequences. Opened from "CONIN$", so it is the
// console's input whatever standard input is; the mode it had is put back when this ends.
class ConsoleInput {
public:
    [[nodiscard]] static std::expected<ConsoleInput, std::string> open();

    ConsoleInput(ConsoleInput&& other) noexcept;
    ConsoleInput& operator=(ConsoleInput&&) = delete;
    ConsoleInput(const ConsoleInput&) = delete;
    ConsoleInput& operator=(const ConsoleInput&) = delete;
    ~ConsoleInput();

    // Waits up to `timeout` for input and returns the key and window-size records there are (at
    // most 128); none when the time ran out. Mouse, menu and focus records are skipped.
    [[nodiscard]] std::expected<std::vector<ConsoleInputRecord>, InputFault> read(std::chrono::milliseconds timeout);

private:
    ConsoleInput(void* handle, std::uint32_t saved_mode) : handle_(handle), saved_mode_(saved_mode) {}

    void* handle_ = nullptr;
    std::uint32_t saved_mode_ = 0;
};

#else

// A terminal in raw mode: every byte as it is typed (no line editing, no echo, Ctrl+C and Ctrl+Z
// as bytes rather than signals, no output post-processing). The settings it had are saved when
// this starts and put back exactly when it ends.
class RawTerminal {
public:
    // Switches the terminal open on `fd` (it stays the caller's) to raw mode.
    [[nodiscard]] static std::expected<RawTerminal, std::string> enter(int fd);

    RawTerminal(RawTerminal&& other) noexcept;
    RawTerminal& operator=(RawTerminal&&) = delete;
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;
    ~RawTerminal();

    // Waits up to `timeout` for input and returns the bytes there are (at most 4096); none when
    // the time ran out or a signal came (a window-size change: see window_size_changed).
    [[nodiscard]] std::expected<std::string, InputFault> read(std::chrono::milliseconds timeout);

    [[nodiscard]] int fd() const { return fd_; }

private:
    struct Saved;
    RawTerminal(int fd, std::unique_ptr<Saved> saved);

    int fd_ = -1;
    std::unique_ptr<Saved> saved_;  // the settings to put back; null once moved from
};

// From this call on, a change of the terminal's window size (SIGWINCH) is recorded for
// window_size_changed() and wakes a RawTerminal::read that is waiting.
void watch_window_size();

// True once per window-size change since the last call.
[[nodiscard]] bool window_size_changed();

#endif

}  // namespace quennet::platform
