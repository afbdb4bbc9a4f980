#include "keys/escape_decoder.hpp"

#include <array>

namespace quennet::tui {

namespace {

constexpr char kEsc = '\x1b';

// A CSI or SS3 sequence with no final byte within this many bytes is no key: those bytes are
// dropped. Decided on these bytes alone, so the keys never depend on where a read cut the input.
constexpr std::size_t kMaxSequence = 64;

// One step over the front of the input.
struct Step {
    std::size_t used = 0;  // bytes taken; 0: the input ends inside a sequence, wait for more
    std::optional<Key> key;
};

constexpr Step kNeedMore{};

Key ctrl_key(char32_t c) { return Key{.character = c, .ctrl = true}; }

NamedKey function_key(int n) { return static_cast<NamedKey>(static_cast<int>(NamedKey::F1) + n - 1); }

// xterm's modifier parameter: 1 + Shift 1 + Alt 2 + Ctrl 4 + Meta 8 (Meta read as Alt).
Key with_modifiers(NamedKey named, int parameter) {
    Key key = named_key(named);
    if (parameter < 2) return key;
    const int bits = parameter - 1;
    key.shift = (bits & 1) != 0;
    key.alt = (bits & (2 | 8)) != 0;
    key.ctrl = (bits & 4) != 0;
    return key;
}

// A UTF-8 character at the front of `in` (in[0] >= 0x80). A malformed one is dropped up to the
// byte that broke it, which is then read again.
Step utf8_character(std::string_view in) {
    const auto lead = static_cast<unsigned char>(in[0]);
    std::size_t length = 0;
    char32_t c = 0;
    unsigned char low = 0x80;  // the range of the second byte, narrower after some leads
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0Fu;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
    } else {
        return Step{1, std::nullopt};  // a continuation byte or a lead no character has
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= in.size()) return kNeedMore;
        const auto b = static_cast<unsigned char>(in[i]);
        const unsigned char lo = i == 1 ? low : 0x80;
        const unsigned char hi = i == 1 ? high : 0xBF;
        if (b < lo || b > hi) return Step{i, std::nullopt};
        c = (c << 6) | (b & 0x3Fu);
    }
    if (c <= 0x9F) return Step{length, std::nullopt};  // C1 controls
    return Step{length, character_key(c)};
}

// One byte that does not start an escape sequence, or a UTF-8 character.
Step plain(std::string_view in) {
    const auto b = static_cast<unsigned char>(in[0]);
    if (b == 0x00) return Step{1, ctrl_key(U' ')};
    if (b == 0x09) return Step{1, named_key(NamedKey::Tab)};
    if (b == 0x0D) return Step{1, named_key(NamedKey::Enter)};
    if (b >= 0x01 && b <= 0x1A) return Step{1, ctrl_key(U'a' + (b - 1))};
    if (b >= 0x1C && b <= 0x1F) {
        constexpr std::array<char32_t, 4> kRest = {U'\\', U']', U'^', U'_'};
        return Step{1, ctrl_key(kRest[b - 0x1C])};
    }
    if (b == 0x7F) return Step{1, named_key(NamedKey::Backspace)};
    if (b < 0x80) return Step{1, character_key(b)};
    return utf8_character(in);
}

// The key of a complete CSI sequence: its parameter bytes and final byte.
std::optional<Key> csi_key(std::string_view parameters, char final_byte) {
    // Numbers separated by ';'; a private form ("<", "?", ">", "=", ":") or intermediate bytes
    // make it a report of something else (mouse, focus, ...), no key.
    std::array<int, 4> numbers{};
    std::size_t count = 1;
    for (const char ch : parameters) {
        if (ch == ';') {
            if (count == numbers.size()) return std::nullopt;
            ++count;
        } else if (ch >= '0' && ch <= '9') {
            int& n = numbers[count - 1];
            if (n < 10000) n = n * 10 + (ch - '0');
        } else {
            return std::nullopt;
        }
    }
    const int modifier = count >= 2 ? numbers[1] : 0;
    switch (final_byte) {
        case 'A': return with_modifiers(NamedKey::Up, modifier);
        case 'B': return with_modifiers(NamedKey::Down, modifier);
        case 'C': return with_modifiers(NamedKey::Right, modifier);
        case 'D': return with_modifiers(NamedKey::Left, modifier);
        case 'H': return with_modifiers(NamedKey::Home, modifier);
        case 'F': return with_modifiers(NamedKey::End, modifier);
        case 'P': return with_modifiers(NamedKey::F1, modifier);
        case 'Q': return with_modifiers(NamedKey::F2, modifier);
        case 'R': return with_modifiers(NamedKey::F3, modifier);
        case 'S': return with_modifiers(NamedKey::F4, modifier);
        case 'Z': return named_key(NamedKey::BackTab);
        case '~': break;
        default: return std::nullopt;
    }
    // ESC [ n ~ (VT220 and xterm; 7 and 8 are rxvt's Home and End).
    NamedKey named = NamedKey::None;
    switch (numbers[0]) {
        case 1: case 7: named = NamedKey::Home; break;
        case 2: named = NamedKey::Insert; break;
        case 3: named = NamedKey::Delete; break;
        case 4: case 8: named = NamedKey::End; break;
        case 5: named = NamedKey::PageUp; break;
        case 6: named = NamedKey::PageDown; break;
        case 11: case 12: case 13: case 14: case 15: named = function_key(numbers[0] - 10); break;
        case 17: case 18: case 19: case 20: case 21: named = function_key(numbers[0] - 11); break;
        case 23: case 24: named = function_key(numbers[0] - 12); break;
        default: return std::nullopt;
    }
    return with_modifiers(named, modifier);
}

// ESC [ ...: parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F, one final byte 0x40-0x7E.
Step csi(std::string_view in) {
    if (in.size() < 3) return kNeedMore;
    if (in[2] == '[') {
        // The Linux console's F1-F5: ESC [ [ A to ESC [ [ E.
        if (in.size() < 4) return kNeedMore;
        if (in[3] >= 'A' && in[3] <= 'E') return Step{4, named_key(function_key(in[3] - 'A' + 1))};
        return Step{3, std::nullopt};
    }
    std::size_t i = 2;
    for (; i < in.size() && i < kMaxSequence; ++i) {
        const auto b = static_cast<unsigned char>(in[i]);
        if (b >= 0x40 && b <= 0x7E) return Step{i + 1, csi_key(in.substr(2, i - 2), static_cast<char>(b))};
        // Broken off by a byte that has no place in it: the sequence is dropped, the byte read again.
        if (b < 0x20 || b > 0x7E) return Step{i, std::nullopt};
    }
    return i >= kMaxSequence ? Step{kMaxSequence, std::nullopt} : kNeedMore;
}

// ESC O final, with an optional modifier digit before the final byte in some terminals.
Step ss3(std::string_view in) {
    std::size_t i = 2;
    int modifier = 0;
    while (i < in.size() && i < kMaxSequence && in[i] >= '0' && in[i] <= '9') {
        if (modifier < 100) modifier = modifier * 10 + (in[i] - '0');
        ++i;
    }
    if (i >= kMaxSequence) return Step{kMaxSequence, std::nullopt};
    if (i >= in.size()) return kNeedMore;
    const auto b = static_cast<unsigned char>(in[i]);
    if (b < 0x40 || b > 0x7E) return Step{i, std::nullopt};
    switch (b) {
        case 'A': return Step{i + 1, with_modifiers(NamedKey::Up, modifier)};
        case 'B': return Step{i + 1, with_modifiers(NamedKey::Down, modifier)};
        case 'C': return Step{i + 1, with_modifiers(NamedKey::Right, modifier)};
        case 'D': return Step{i + 1, with_modifiers(NamedKey::Left, modifier)};
        case 'H': return Step{i + 1, with_modifiers(NamedKey::Home, modifier)};
        case 'F': return Step{i + 1, with_modifiers(NamedKey::End, modifier)};
        case 'P': return Step{i + 1, with_modifiers(NamedKey::F1, modifier)};
        case 'Q': return Step{i + 1, with_modifiers(NamedKey::F2, modifier)};
        case 'R': return Step{i + 1, with_modifiers(NamedKey::F3, modifier)};
        case 'S': return Step{i + 1, with_modifiers(NamedKey::F4, modifier)};
        case 'M': return Step{i + 1, with_modifiers(NamedKey::Enter, modifier)};  // keypad Enter
        default: return Step{i + 1, std::nullopt};
    }
}

Step next(std::string_view in) {
    if (in[0] != kEsc) return plain(in);
    if (in.size() < 2) return kNeedMore;
    if (in[1] == '[') return csi(in);
    if (in[1] == 'O') return ss3(in);
    if (in[1] == kEsc) return Step{1, named_key(NamedKey::Escape)};  // the second ESC starts anew
    Step after = plain(in.substr(1));
    if (after.used == 0) return kNeedMore;
    if (!after.key) return Step{1, named_key(NamedKey::Escape)};  // ESC and a stray byte, dropped next
    after.key->alt = true;
    return Step{after.used + 1, after.key};
}

}  // namespace

void EscapeDecoder::feed(std::string_view bytes, Clock::time_point now, std::vector<InputEvent>& out) {
    // What waited past its escape time is settled before the new bytes can join it: an ESC
    // followed by a key typed later is Esc and the key, never Alt with it.
    expire(now, out);
    pending_ += bytes;
    std::size_t at = 0;
    const std::string_view input = pending_;
    while (at < input.size()) {
        const Step step = next(input.substr(at));
        if (step.used == 0) break;
        if (step.key) out.emplace_back(KeyPress{*step.key});
        at += step.used;
    }
    pending_.erase(0, at);
    if (!pending_.empty() && !bytes.empty()) last_byte_ = now;
}

void EscapeDecoder::expire(Clock::time_point now, std::vector<InputEvent>& out) {
    if (pending_.empty() || now - last_byte_ < escape_time_) return;
    if (pending_ == "\x1b") {
        out.emplace_back(KeyPress{named_key(NamedKey::Escape)});
    } else if (pending_ == "\x1b[" || pending_ == "\x1bO") {
        out.emplace_back(KeyPress{Key{.character = static_cast<char32_t>(pending_[1]), .alt = true}});
    }
    pending_.clear();
}

std::optional<EscapeDecoder::Clock::time_point> EscapeDecoder::deadline() const {
    if (pending_.empty()) return std::nullopt;
    return last_byte_ + escape_time_;
}

}  // namespace quennet::tui
