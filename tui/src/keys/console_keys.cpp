#include "keys/console_keys.hpp"

#include <algorithm>
#include <optional>

namespace quennet::tui {

namespace {

namespace ck = platform::control_key;
namespace vk = platform::virtual_key;

// Keys that type nothing by themselves: Shift, Ctrl, Alt (either side), the Windows keys and the
// lock keys.
bool modifier_only(std::uint16_t key) {
    return key == vk::kShift || key == vk::kControl || key == vk::kMenu || key == vk::kCapital ||
           key == vk::kLeftWin || key == vk::kRightWin || key == vk::kNumLock || key == vk::kScroll ||
           (key >= vk::kLeftShift && key <= vk::kRightMenu);
}

NamedKey named_from_virtual_key(std::uint16_t key, bool shift) {
    switch (key) {
        case vk::kUp: return NamedKey::Up;
        case vk::kDown: return NamedKey::Down;
        case vk::kLeft: return NamedKey::Left;
        case vk::kRight: return NamedKey::Right;
        case vk::kHome: return NamedKey::Home;
        case vk::kEnd: return NamedKey::End;
        case vk::kPrior: return NamedKey::PageUp;
        case vk::kNext: return NamedKey::PageDown;
        case vk::kInsert: return NamedKey::Insert;
        case vk::kDelete: return NamedKey::Delete;
        case vk::kTab: return shift ? NamedKey::BackTab : NamedKey::Tab;
        case vk::kReturn: return NamedKey::Enter;
        case vk::kEscape: return NamedKey::Escape;
        case vk::kBack: return NamedKey::Backspace;
        default: break;
    }
    if (key >= vk::kF1 && key <= vk::kF12) return static_cast<NamedKey>(static_cast<int>(NamedKey::F1) + (key - vk::kF1));
    return NamedKey::None;
}

bool is_letter_key(std::uint16_t key) { return key >= 'A' && key <= 'Z'; }
bool is_digit_key(std::uint16_t key) { return key >= '0' && key <= '9'; }

// A control character that came without a virtual key that names it (pasted or written input),
// read as a terminal reads the same byte.
std::optional<Key> control_character(char32_t c) {
    if (c == 0x09) return named_key(NamedKey::Tab);
    if (c == 0x0D) return named_key(NamedKey::Enter);
    if (c == 0x1B) return named_key(NamedKey::Escape);
    if (c == 0x7F) return named_key(NamedKey::Backspace);
    if (c >= 0x01 && c <= 0x1A) return Key{.character = U'a' + (c - 1), .ctrl = true};
    return std::nullopt;
}

}  // namespace

void ConsoleKeyTranslator::translate(const platform::ConsoleInputRecord& record, std::vector<InputEvent>& out) {
    if (std::holds_alternative<platform::ConsoleResizeRecord>(record)) {
        out.emplace_back(Resize{});
        return;
    }
    const auto& key = std::get<platform::ConsoleKeyRecord>(record);
    if (key.key_down) {
        key_down(key, out);
    } else if (key.virtual_key == held_) {
        held_ = 0;
    }
}

void ConsoleKeyTranslator::key_down(const platform::ConsoleKeyRecord& record, std::vector<InputEvent>& out) {
    if (modifier_only(record.virtual_key)) return;
    const bool alt = (record.control_keys & (ck::kLeftAlt | ck::kRightAlt)) != 0;
    const bool ctrl = (record.control_keys & (ck::kLeftCtrl | ck::kRightCtrl)) != 0;
    const bool shift = (record.control_keys & ck::kShift) != 0;

    char32_t c = record.character;
    if (c >= 0xD800 && c <= 0xDBFF) {
        high_surrogate_ = static_cast<char16_t>(c);
        return;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) {
        if (high_surrogate_ == 0) return;  // the second half alone is no character
        c = 0x10000 + ((static_cast<char32_t>(high_surrogate_) - 0xD800) << 10) + (c - 0xDC00);
    }
    high_surrogate_ = 0;

    // Windows types with Ctrl+Alt what AltGr types; such a character carries neither.
    const bool printable = c >= 0x20 && c != 0x7F && !(c >= 0x80 && c <= 0x9F);
    const bool alt_gr = alt && ctrl && printable;

    std::optional<Key> key;
    if (const NamedKey named = named_from_virtual_key(record.virtual_key, shift); named != NamedKey::None) {
        key = Key{.named = named, .ctrl = ctrl, .alt = alt, .shift = shift && named != NamedKey::BackTab};
    } else if (ctrl && !alt_gr && is_letter_key(record.virtual_key)) {
        key = Key{.character = U'a' + (record.virtual_key - 'A'), .ctrl = true, .alt = alt};
    } else if (alt_gr) {
        key = character_key(c);
    } else if (printable) {
        key = Key{.character = c, .ctrl = ctrl && c == U' ', .alt = alt};
    } else if (c != 0) {
        key = control_character(c);
        if (key) key->alt = key->alt || alt;
    } else if (alt && is_letter_key(record.virtual_key)) {
        // Alt with a letter or digit and no character given: the key's own.
        const char32_t letter = U'a' + (record.virtual_key - 'A');
        key = Key{.character = shift ? letter - U'a' + U'A' : letter, .alt = true};
    } else if (alt && !shift && is_digit_key(record.virtual_key)) {
        key = Key{.character = record.virtual_key, .alt = true};
    }
    if (!key) return;

    // Characters written as input (no virtual key, or VK_PACKET) are never repeats of each other.
    const bool real_key = record.virtual_key != 0 && record.virtual_key != vk::kPacket;
    const int presses = std::max<int>(1, record.repeat_count);
    for (int i = 0; i < presses; ++i) out.emplace_back(KeyPress{*key, i > 0 || (real_key && held_ == record.virtual_key)});
    held_ = real_key ? record.virtual_key : 0;
}

}  // namespace quennet::tui
