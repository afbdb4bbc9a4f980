// Windows console input records read as keys (pure: the records are written out here).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "key_print.hpp"
#include "keys/console_keys.hpp"

namespace quennet::tui {
namespace {

using platform::ConsoleInputRecord;
using platform::ConsoleKeyRecord;
using platform::ConsoleResizeRecord;
namespace ck = platform::control_key;
namespace vk = platform::virtual_key;

ConsoleKeyRecord down(std::uint16_t virtual_key, char16_t character, std::uint32_t control_keys = 0) {
    return ConsoleKeyRecord{.key_down = true, .virtual_key = virtual_key, .character = character, .control_keys = control_keys};
}

ConsoleKeyRecord up(std::uint16_t virtual_key, char16_t character, std::uint32_t control_keys = 0) {
    ConsoleKeyRecord record = down(virtual_key, character, control_keys);
    record.key_down = false;
    return record;
}

struct RecordCase {
    std::string what;
    std::vector<ConsoleInputRecord> records;
    std::vector<InputEvent> events;
};

std::vector<InputEvent> translate(const std::vector<ConsoleInputRecord>& records) {
    ConsoleKeyTranslator translator;
    std::vector<InputEvent> out;
    for (const auto& record : records) translator.translate(record, out);
    return out;
}

TEST(ConsoleKeyTranslator, ReadsKeyRecordsAsKeys) {
    const std::vector<RecordCase> cases = {
        {"Alt+1 (left Alt)", {down(vk::kMenu, 0, ck::kLeftAlt), down('1', u'1', ck::kLeftAlt)}, {press(alt(U'1'))}},
        {"Alt+2 (right Alt, a US keyboard)", {down('2', u'2', ck::kRightAlt)}, {press(alt(U'2'))}},
        {"Alt+X, no character given", {down('X', 0, ck::kLeftAlt)}, {press(alt(U'x'))}},
        {"Alt+Shift+X, no character given", {down('X', 0, ck::kLeftAlt | ck::kShift)}, {press(alt(U'X'))}},
        {"Shift+1 types !", {down(vk::kShift, 0, ck::kShift), down('1', u'!', ck::kShift)}, {press(U'!')}},
        {"Shift+2 types @", {down('2', u'@', ck::kShift)}, {press(U'@')}},
        {"Shift+X", {down('X', u'X', ck::kShift)}, {press(U'X')}},
        {"x with Caps Lock", {down('X', u'X', ck::kCapsLock)}, {press(U'X')}},
        {"q", {down('Q', u'q')}, {press(U'q')}},
        {"AltGr+Q types @ (German)", {down('Q', u'@', ck::kRightAlt | ck::kLeftCtrl)}, {press(U'@')}},
        {"AltGr+E types €", {down('E', u'€', ck::kRightAlt | ck::kLeftCtrl)}, {press(U'€')}},
        {"AltGr+2 types ²", {down('2', u'²', ck::kRightAlt | ck::kLeftCtrl)}, {press(U'²')}},
        {"Ctrl+X", {down('X', 0x18, ck::kLeftCtrl)}, {press(ctrl(U'x'))}},
        {"Ctrl+C", {down('C', 0x03, ck::kRightCtrl)}, {press(ctrl(U'c'))}},
        {"Ctrl+Shift+X", {down('X', 0x18, ck::kLeftCtrl | ck::kShift)}, {press(ctrl(U'x'))}},
        {"Ctrl+Alt+X (left keys, nothing typed)", {down('X', 0, ck::kLeftCtrl | ck::kLeftAlt)},
         {press(Key{.character = U'x', .ctrl = true, .alt = true})}},
        {"Ctrl+Space", {down(0x20, u' ', ck::kLeftCtrl)}, {press(ctrl(U' '))}},
        {"Up", {down(vk::kUp, 0, ck::kEnhanced)}, {press(NamedKey::Up)}},
        {"Down", {down(vk::kDown, 0, ck::kEnhanced)}, {press(NamedKey::Down)}},
        {"Left, numeric keypad", {down(vk::kLeft, 0)}, {press(NamedKey::Left)}},
        {"Right", {down(vk::kRight, 0, ck::kEnhanced)}, {press(NamedKey::Right)}},
        {"Ctrl+Up", {down(vk::kUp, 0, ck::kEnhanced | ck::kLeftCtrl)}, {press(with(NamedKey::Up, true, false, false))}},
        {"Shift+Down", {down(vk::kDown, 0, ck::kEnhanced | ck::kShift)}, {press(with(NamedKey::Down, false, false, true))}},
        {"Alt+Left", {down(vk::kLeft, 0, ck::kEnhanced | ck::kLeftAlt)}, {press(with(NamedKey::Left, false, true, false))}},
        {"F2", {down(vk::kF1 + 1, 0)}, {press(NamedKey::F2)}},
        {"F8 then F9", {down(vk::kF1 + 7, 0), down(vk::kF1 + 8, 0)}, {press(NamedKey::F8), press(NamedKey::F9)}},
        {"F12", {down(vk::kF12, 0)}, {press(NamedKey::F12)}},
        {"Shift+F5", {down(vk::kF1 + 4, 0, ck::kShift)}, {press(with(NamedKey::F5, false, false, true))}},
        {"Del", {down(vk::kDelete, 0, ck::kEnhanced)}, {press(NamedKey::Delete)}},
        {"Ins, Home, End, PgUp, PgDn",
         {down(vk::kInsert, 0), down(vk::kHome, 0), down(vk::kEnd, 0), down(vk::kPrior, 0), down(vk::kNext, 0)},
         {press(NamedKey::Insert), press(NamedKey::Home), press(NamedKey::End), press(NamedKey::PageUp),
          press(NamedKey::PageDown)}},
        {"Esc", {down(vk::kEscape, 0x1B)}, {press(NamedKey::Escape)}},
        {"Esc twice", {down(vk::kEscape, 0x1B), up(vk::kEscape, 0x1B), down(vk::kEscape, 0x1B)},
         {press(NamedKey::Escape), press(NamedKey::Escape)}},
        {"Tab", {down(vk::kTab, u'\t')}, {press(NamedKey::Tab)}},
        {"Shift+Tab", {down(vk::kTab, u'\t', ck::kShift)}, {press(NamedKey::BackTab)}},
        {"Enter", {down(vk::kReturn, u'\r')}, {press(NamedKey::Enter)}},
        {"Backspace", {down(vk::kBack, 0x08)}, {press(NamedKey::Backspace)}},
        {"characters written without a key (VK_PACKET)", {down(vk::kPacket, u'ß'), down(vk::kPacket, u'ß')}, {press(U'ß'), press(U'ß')}},
        {"control characters written without a key", {down(0, 0x1B), down(0, u'\r'), down(0, 0x01)},
         {press(NamedKey::Escape), press(NamedKey::Enter), press(ctrl(U'a'))}},
        {"a surrogate pair is one character", {down(0xE7, 0xD83D), down(0xE7, 0xDE00)}, {press(U'\U0001F600')}},
        {"a second half alone is nothing", {down(0xE7, 0xDE00), down('A', u'a')}, {press(U'a')}},
        {"a first half not followed by its second", {down(0xE7, 0xD83D), down('A', u'a')}, {press(U'a')}},
        {"resize", {ConsoleResizeRecord{120, 40}}, {Resize{}}},
    };
    for (const auto& [what, records, events] : cases) EXPECT_EQ(translate(records), events) << what;
}

TEST(ConsoleKeyTranslator, IgnoresReleasesAndModifierKeysAlone) {
    const std::vector<RecordCase> cases = {
        {"key-up", {up('1', u'1'), up(vk::kF1 + 1, 0), up(vk::kEscape, 0x1B)}, {}},
        {"Alt+1 released", {up('1', u'1', ck::kLeftAlt), up(vk::kMenu, 0)}, {}},
        {"Shift, Ctrl, Alt, AltGr, Windows and lock keys pressed alone",
         {down(vk::kShift, 0, ck::kShift), down(vk::kControl, 0, ck::kLeftCtrl), down(vk::kMenu, 0, ck::kLeftAlt),
          down(vk::kMenu, 0, ck::kRightAlt | ck::kLeftCtrl | ck::kEnhanced), down(vk::kLeftWin, 0),
          down(vk::kCapital, 0, ck::kCapsLock), down(vk::kNumLock, 0, ck::kNumLock), down(0xA2, 0, ck::kLeftCtrl)},
         {}},
        {"a key that types nothing", {down(vk::kPause, 0)}, {}},
    };
    for (const auto& [what, records, events] : cases) EXPECT_EQ(translate(records), events) << what;
}

TEST(ConsoleKeyTranslator, TellsAutoRepeatFromANewPress) {
    const InputEvent f8 = press(NamedKey::F8);
    const InputEvent f8_repeat = KeyPress{named_key(NamedKey::F8), true};
    const auto f8_down = down(vk::kF1 + 7, 0);
    const auto f8_up = up(vk::kF1 + 7, 0);
    ConsoleKeyRecord f8_thrice = f8_down;
    f8_thrice.repeat_count = 3;
    const std::vector<RecordCase> cases = {
        {"held down", {f8_down, f8_down, f8_down}, {f8, f8_repeat, f8_repeat}},
        {"pressed twice", {f8_down, f8_up, f8_down, f8_up}, {f8, f8}},
        {"one record with a repeat count", {f8_thrice}, {f8, f8_repeat, f8_repeat}},
        // Another key's release, or a modifier, between two downs does not make the second new.
        {"held while Shift goes down", {f8_down, down(vk::kShift, 0, ck::kShift), f8_down}, {f8, f8_repeat}},
        {"another key between", {f8_down, down(vk::kF1 + 8, 0), f8_down}, {f8, press(NamedKey::F9), f8}},
    };
    for (const auto& [what, records, events] : cases) EXPECT_EQ(translate(records), events) << what;
}

}  // namespace
}  // namespace quennet::tui
