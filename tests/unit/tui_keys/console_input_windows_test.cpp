// The console's input for real: records written into the test's own console input with
// WriteConsoleInputW, read back through ConsoleInput and the translator.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include <windows.h>

#include "key_print.hpp"
#include "keys/console_keys.hpp"
#include "platform/key_input.hpp"

namespace quennet::tui {
namespace {

using namespace std::chrono_literals;
using platform::ConsoleInput;

INPUT_RECORD key_record(bool down, WORD virtual_key, wchar_t character, DWORD control_keys) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    key.bKeyDown = down ? TRUE : FALSE;
    key.wRepeatCount = 1;
    key.wVirtualKeyCode = virtual_key;
    key.wVirtualScanCode = static_cast<WORD>(MapVirtualKeyW(virtual_key, MAPVK_VK_TO_VSC));
    key.uChar.UnicodeChar = character;
    key.dwControlKeyState = control_keys;
    return record;
}

INPUT_RECORD pressed(WORD virtual_key, wchar_t character, DWORD control_keys = 0) {
    return key_record(true, virtual_key, character, control_keys);
}

INPUT_RECORD released(WORD virtual_key, wchar_t character, DWORD control_keys = 0) {
    return key_record(false, virtual_key, character, control_keys);
}

// The console input of this process.
class ConsoleInputTest : public testing::Test {
protected:
    void SetUp() override {
        // Wine gives a program a console only when it runs on a terminal (unit_tui_keys_console
        // runs these tests on a pseudo-terminal and requires them to run).
        input_ = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
        if (input_ == INVALID_HANDLE_VALUE || !GetConsoleMode(input_, &mode_before_)) {
            const DWORD error = GetLastError();
            if (std::getenv("QUENNET_CONSOLE_REQUIRED") != nullptr) FAIL() << "no console input: error " << error;
            GTEST_SKIP() << "no console input (error " << error << ")";
        }
        FlushConsoleInputBuffer(input_);
    }
    void TearDown() override {
        if (input_ != INVALID_HANDLE_VALUE) CloseHandle(input_);
    }

    void write(const std::vector<INPUT_RECORD>& records) const {
        DWORD written = 0;
        ASSERT_TRUE(WriteConsoleInputW(input_, records.data(), static_cast<DWORD>(records.size()), &written));
        ASSERT_EQ(written, records.size());
    }

    // What the reader makes of the records written, read until `count` events came or a second passed.
    static std::vector<InputEvent> read_events(ConsoleInput& console, std::size_t count) {
        ConsoleKeyTranslator translator;
        std::vector<InputEvent> out;
        const auto give_up = std::chrono::steady_clock::now() + 1s;
        while (out.size() < count && std::chrono::steady_clock::now() < give_up) {
            const auto records = console.read(100ms);
            EXPECT_TRUE(records.has_value()) << records.error().reason;
            if (!records) break;
            for (const auto& record : *records) translator.translate(record, out);
        }
        return out;
    }

    HANDLE input_ = INVALID_HANDLE_VALUE;
    DWORD mode_before_ = 0;
};

TEST_F(ConsoleInputTest, RecordsWrittenToTheConsoleReadBackAsKeys) {
    {
        auto console = ConsoleInput::open();
        ASSERT_TRUE(console.has_value()) << console.error();
        DWORD mode = 0;
        ASSERT_TRUE(GetConsoleMode(input_, &mode));
        EXPECT_EQ(mode & (ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_MOUSE_INPUT |
                          ENABLE_QUICK_EDIT_MODE | ENABLE_VIRTUAL_TERMINAL_INPUT),
                  0u);
        EXPECT_NE(mode & ENABLE_WINDOW_INPUT, 0u);

        write({
            pressed(VK_MENU, 0, LEFT_ALT_PRESSED), pressed('1', L'1', LEFT_ALT_PRESSED), released('1', L'1', LEFT_ALT_PRESSED),
            released(VK_MENU, 0),
            pressed(VK_SHIFT, 0, SHIFT_PRESSED), pressed('1', L'!', SHIFT_PRESSED), released('1', L'!', SHIFT_PRESSED),
            released(VK_SHIFT, 0),
            pressed('Q', L'@', RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED), released('Q', L'@', RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED),
            pressed(VK_UP, 0, ENHANCED_KEY), released(VK_UP, 0, ENHANCED_KEY),
            pressed(VK_LEFT, 0, ENHANCED_KEY | LEFT_CTRL_PRESSED), released(VK_LEFT, 0, ENHANCED_KEY | LEFT_CTRL_PRESSED),
            pressed(VK_F2, 0), released(VK_F2, 0),
            pressed(VK_DELETE, 0, ENHANCED_KEY), released(VK_DELETE, 0, ENHANCED_KEY),
            pressed(VK_ESCAPE, 0x1B), released(VK_ESCAPE, 0x1B),
            pressed('X', 0x18, LEFT_CTRL_PRESSED), released('X', 0x18, LEFT_CTRL_PRESSED),
            pressed(VK_PACKET, 0xD83D), pressed(VK_PACKET, 0xDE00),
        });
        INPUT_RECORD resize{};
        resize.EventType = WINDOW_BUFFER_SIZE_EVENT;
        resize.Event.WindowBufferSizeEvent.dwSize = COORD{100, 30};
        write({resize});

        const std::vector<InputEvent> expected = {
            press(alt(U'1')),
            press(U'!'),
            press(U'@'),
            press(NamedKey::Up),
            press(with(NamedKey::Left, true, false, false)),
            press(NamedKey::F2),
            press(NamedKey::Delete),
            press(NamedKey::Escape),
            press(ctrl(U'x')),
            press(U'\U0001F600'),
            Resize{},
        };
        EXPECT_EQ(read_events(*console, expected.size()), expected);

        // With nothing written, a read gives nothing once its time is out. Records that make no
        // key may come first: Wine's console on a pseudo-terminal turns a NUL read from it into
        // Ctrl+Shift+2.
        ConsoleKeyTranslator translator;
        std::vector<InputEvent> none;
        bool timed_out = false;
        for (int i = 0; i < 5 && !timed_out; ++i) {
            const auto start = std::chrono::steady_clock::now();
            const auto records = console->read(50ms);
            ASSERT_TRUE(records.has_value()) << records.error().reason;
            for (const auto& record : *records) translator.translate(record, none);
            if (records->empty()) {
                timed_out = true;
                EXPECT_GE(std::chrono::steady_clock::now() - start, 40ms);
            }
        }
        EXPECT_TRUE(timed_out);
        EXPECT_EQ(none, std::vector<InputEvent>{});
    }
    DWORD after = 0;
    ASSERT_TRUE(GetConsoleMode(input_, &after));
    EXPECT_EQ(after, mode_before_);
}

TEST_F(ConsoleInputTest, AKeyHeldDownIsARepeatUntilReleased) {
    auto console = ConsoleInput::open();
    ASSERT_TRUE(console.has_value()) << console.error();
    write({pressed(VK_F8, 0), pressed(VK_F8, 0), released(VK_F8, 0), pressed(VK_F8, 0)});
    const std::vector<InputEvent> expected = {
        press(NamedKey::F8),
        KeyPress{named_key(NamedKey::F8), true},
        press(NamedKey::F8),
    };
    EXPECT_EQ(read_events(*console, expected.size()), expected);
}

}  // namespace
}  // namespace quennet::tui
