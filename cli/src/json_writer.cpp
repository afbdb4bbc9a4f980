#include "json_writer.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include "model/utf8.hpp"

namespace quennet::cli {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// True for the bytes a string cannot copy as they are: '"', '\\', control characters and the
// bytes of characters beyond ASCII (which are checked for well-formed UTF-8).
constexpr std::array<bool, 256> kSpecial = [] {
    std::array<bool, 256> special{};
    for (int b = 0; b < 0x20; ++b) special[b] = true;
    for (int b = 0x80; b < 0x100; ++b) special[b] = true;
    special['"'] = true;
    special['\\'] = true;
    return special;
}();

// The length of the longest start of a well-formed UTF-8 sequence at the front of `text`, whose
// first byte is not ASCII and which is not a whole character; at least 1. One U+FFFD stands for it.
std::size_t ill_formed_length(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80;  // the range of the second byte; later bytes are 0x80..0xBF
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;  // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no UTF-16 surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;  // no overlong forms
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 1;
    }
    std::size_t taken = 1;
    for (; taken < length && taken < text.size(); ++taken) {
        const unsigned char b = byte(taken);
        if (b < low || b > high) break;
        low = 0x80;
        high = 0xBF;
    }
    return taken;
}

void append_escaped_control(std::string& out, unsigned char c) {
    switch (c) {
        case '\b': out += "\\b"; return;
        case '\t': out += "\\t"; return;
        case '\n': out += "\\n"; return;
        case '\f': out += "\\f"; return;
        case '\r': out += "\\r"; return;
        default: break;
    }
    constexpr char kHex[] = "0123456789abcdef";
    const char text[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
    out.append(text, sizeof text);
}

// The shortest round-trip digits of a finite, positive `number`, laid out as nlohmann's dump does:
// fixed notation from 1e-4 up to 1e15 (".0" after a whole number), exponent notation outside it
// with a sign and at least two exponent digits.
void append_double(std::string& out, double number) {
    char sci[32];
    const auto [end, ec] = std::to_chars(sci, sci + sizeof sci, number, std::chars_format::scientific);
    (void)ec;  // 32 bytes hold any double
    // "d.ddde+XX" or "de+XX": the digits and the exponent of the first one.
    char digits[20];
    int len = 0;
    const char* p = sci;
    for (; p != end && *p != 'e'; ++p)
        if (*p != '.') digits[len++] = *p;
    int exponent = 0;
    std::from_chars(p + 1 + (p[1] == '+'), end, exponent);
    const int n = exponent + 1;  // where the decimal point falls, counted in digits

    constexpr int kMinExp = -4;
    constexpr int kMaxExp = 15;
    if (len <= n && n <= kMaxExp) {
        out.append(digits, static_cast<std::size_t>(len));
        out.append(static_cast<std::size_t>(n - len), '0');
        out += ".0";
    } else if (0 < n && n <= kMaxExp) {
        out.append(digits, static_cast<std::size_t>(n));
        out += '.';
        out.append(digits + n, static_cast<std::size_t>(len - n));
    } else if (kMinExp < n && n <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-n), '0');
        out.append(digits, static_cast<std::size_t>(len));
    } else {
        out += digits[0];
        if (len > 1) {
            out += '.';
            out.append(digits + 1, static_cast<std::size_t>(len - 1));
        }
        int e = n - 1;
        out += 'e';
        out += e < 0 ? '-' : '+';
        if (e < 0) e = -e;
        if (e >= 100) out += static_cast<char>('0' + e / 100);
        out += static_cast<char>('0' + e / 10 % 10);
        out += static_cast<char>('0' + e % 10);
    }
}

}  // namespace

void JsonWriter::separate() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (need_comma_) out_ += ',';
}

void JsonWriter::begin_object() {
    separate();
    out_ += '{';
    need_comma_ = false;
}

void JsonWriter::end_object() {
    out_ += '}';
    need_comma_ = true;
    if (spill_ && out_.size() >= spill_at_) spill_();
}

void JsonWriter::begin_array() {
    separate();
    out_ += '[';
    need_comma_ = false;
}

void JsonWriter::end_array() {
    out_ += ']';
    need_comma_ = true;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    separate();
    string(name);
    out_ += ':';
    after_key_ = true;
    return *this;
}

void JsonWriter::value(std::string_view text) {
    separate();
    string(text);
    need_comma_ = true;
}

void JsonWriter::value(double number) {
    separate();
    if (!std::isfinite(number)) {
        out_ += "null";
    } else {
        if (std::signbit(number)) {
            out_ += '-';
            number = -number;
        }
        if (number == 0) {
            out_ += "0.0";
        } else {
            append_double(out_, number);
        }
    }
    need_comma_ = true;
}

void JsonWriter::value(bool flag) {
    separate();
    out_ += flag ? "true" : "false";
    need_comma_ = true;
}

void JsonWriter::value(std::nullptr_t) {
    separate();
    out_ += "null";
    need_comma_ = true;
}

void JsonWriter::value(std::int64_t number) {
    separate();
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, number);
    out_.append(text, result.ptr);
    need_comma_ = true;
}

void JsonWriter::value(std::uint64_t number) {
    separate();
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, number);
    out_.append(text, result.ptr);
    need_comma_ = true;
}

void JsonWriter::value(const nlohmann::json& free) {
    separate();
    out_ += free.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    need_comma_ = true;
}

void JsonWriter::string(std::string_view text) {
    out_ += '"';
    std::size_t run = 0;  // start of the bytes not yet appended
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!kSpecial[c]) {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            if (const auto decoded = utf8::decode(text.substr(i))) {
                i += decoded->bytes;
                continue;
            }
        }
        out_.append(text.data() + run, i - run);
        if (c >= 0x80) {
            out_ += kReplacement;
            i += ill_formed_length(text.substr(i));
        } else {
            if (c == '"' || c == '\\') {
                out_ += '\\';
                out_ += static_cast<char>(c);
            } else {
                append_escaped_control(out_, c);
            }
            ++i;
        }
        run = i;
    }
    out_.append(text.data() + run, text.size() - run);
    out_ += '"';
}

}  // namespace quennet::cli
