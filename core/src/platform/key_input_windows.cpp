#include "platform/key_input.hpp"

#include <system_error>

#include "platform/windows_api.hpp"

namespace quennet::platform {

// The plain records carry Windows' own values.
static_assert(control_key::kRightAlt == RIGHT_ALT_PRESSED && control_key::kLeftAlt == LEFT_ALT_PRESSED &&
              control_key::kRightCtrl == RIGHT_CTRL_PRESSED && control_key::kLeftCtrl == LEFT_CTRL_PRESSED &&
              control_key::kShift == SHIFT_PRESSED && control_key::kNumLock == NUMLOCK_ON &&
              control_key::kScrollLock == SCROLLLOCK_ON && control_key::kCapsLock == CAPSLOCK_ON &&
              control_key::kEnhanced == ENHANCED_KEY);
static_assert(virtual_key::kBack == VK_BACK && virtual_key::kTab == VK_TAB && virtual_key::kReturn == VK_RETURN &&
              virtual_key::kShift == VK_SHIFT && virtual_key::kControl == VK_CONTROL &&
              virtual_key::kMenu == VK_MENU && virtual_key::kPause == VK_PAUSE &&
              virtual_key::kCapital == VK_CAPITAL && virtual_key::kEscape == VK_ESCAPE &&
              virtual_key::kPrior == VK_PRIOR && virtual_key::kNext == VK_NEXT && virtual_key::kEnd == VK_END &&
              virtual_key::kHome == VK_HOME && virtual_key::kLeft == VK_LEFT && virtual_key::kUp == VK_UP &&
              virtual_key::kRight == VK_RIGHT && virtual_key::kDown == VK_DOWN &&
              virtual_key::kInsert == VK_INSERT && virtual_key::kDelete == VK_DELETE &&
              virtual_key::kLeftWin == VK_LWIN && virtual_key::kRightWin == VK_RWIN && virtual_key::kF1 == VK_F1 &&
              virtual_key::kF12 == VK_F12 && virtual_key::kNumLock == VK_NUMLOCK &&
              virtual_key::kScroll == VK_SCROLL && virtual_key::kLeftShift == VK_LSHIFT &&
              virtual_key::kRightMenu == VK_RMENU && virtual_key::kPacket == VK_PACKET);

namespace {

// The system's text for the last error of this thread.
std::string last_error_text() { return std::system_category().message(static_cast<int>(GetLastError())); }

}  // namespace

std::expected<ConsoleInput, std::string> ConsoleInput::open() {
    const HANDLE handle = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::unexpected(last_error_text());
    DWORD saved = 0;
    if (!GetConsoleMode(handle, &saved)) {
        std::string reason = last_error_text();
        CloseHandle(handle);
        return std::unexpected(std::move(reason));
    }
    // Key and window-size records only. ENABLE_EXTENDED_FLAGS is needed for quick-edit to go off;
    // without ENABLE_PROCESSED_INPUT, Ctrl+C arrives as a key record instead of a console event.
    const DWORD mode = ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS;
    if (!SetConsoleMode(handle, mode)) {
        std::string reason = last_error_text();
        CloseHandle(handle);
        return std::unexpected(std::move(reason));
    }
    return ConsoleInput(handle, saved);
}

ConsoleInput::ConsoleInput(ConsoleInput&& other) noexcept : handle_(other.handle_), saved_mode_(other.saved_mode_) {
    other.handle_ = nullptr;
}

ConsoleInput::~ConsoleInput() {
    if (handle_ == nullptr) return;
    SetConsoleMode(static_cast<HANDLE>(handle_), saved_mode_);
    CloseHandle(static_cast<HANDLE>(handle_));
}

std::expected<std::vector<ConsoleInputRecord>, InputFault> ConsoleInput::read(std::chrono::milliseconds timeout) {
    const HANDLE handle = static_cast<HANDLE>(handle_);
    std::vector<ConsoleInputRecord> records;
    const DWORD waited = WaitForSingleObject(handle, static_cast<DWORD>(timeout.count()));
    if (waited == WAIT_TIMEOUT) return records;
    if (waited != WAIT_OBJECT_0) return std::unexpected(InputFault{false, last_error_text()});
    // The handle is signalled while any record is waiting, focus and mouse records included;
    // ReadConsoleInputW would block on an empty buffer, so the count is asked first.
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(handle, &waiting)) return std::unexpected(InputFault{true, last_error_text()});
    if (waiting == 0) return records;
    INPUT_RECORD raw[128];
    DWORD got = 0;
    const DWORD wanted = waiting < DWORD{128} ? waiting : DWORD{128};
    if (!ReadConsoleInputW(handle, raw, wanted, &got)) return std::unexpected(InputFault{true, last_error_text()});
    for (DWORD i = 0; i < got; ++i) {
        const INPUT_RECORD& record = raw[i];
        if (record.EventType == KEY_EVENT) {
            const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
            records.push_back(ConsoleKeyRecord{
                .key_down = key.bKeyDown != FALSE,
                .repeat_count = key.wRepeatCount,
                .virtual_key = key.wVirtualKeyCode,
                .scan_code = key.wVirtualScanCode,
                .character = static_cast<char16_t>(key.uChar.UnicodeChar),
                .control_keys = key.dwControlKeyState,
            });
        } else if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
            const COORD size = record.Event.WindowBufferSizeEvent.dwSize;
            records.push_back(ConsoleResizeRecord{size.X, size.Y});
        }
    }
    return records;
}

}  // namespace quennet::platform
