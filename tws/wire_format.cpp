#include "tws/wire_format.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace quennet::tws::wire {
namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y) return false;
    }
    return true;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<unsigned> read_hex4(std::string_view s, std::size_t at) {
    if (at + 4 > s.size()) return std::nullopt;
    unsigned v = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        int h = hex_value(s[i]);
        if (h < 0) return std::nullopt;
        v = v * 16 + static_cast<unsigned>(h);
    }
    return v;
}

void append_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Digits [0-9] as a number, nullopt at any other byte. At most 18 digits (no overflow).
std::optional<std::int64_t> plain_digits(std::string_view digits) {
    std::int64_t value = 0;
    for (char c : digits) {
        auto d = static_cast<unsigned>(static_cast<unsigned char>(c)) - static_cast<unsigned>('0');
        if (d > 9) return std::nullopt;
        value = value * 10 + static_cast<std::int64_t>(d);
    }
    return value;
}

// Exact powers of ten as doubles (10^22 is the largest one a double holds exactly).
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The forms the gateway writes most: "-"? digits ("." digits)? with at most 15 digits in all.
// The digits then make an exact integer below 2^53 and the divisor an exact power of ten, so
// the one division gives the correctly rounded value, the same one the full parser finds.
// nullopt for any other form (the caller then parses in full).
std::optional<double> plain_decimal(std::string_view text) {
    bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    auto point = text.find('.');
    std::string_view whole = text.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    if (whole.empty() || (point != std::string_view::npos && fraction.empty())) return std::nullopt;
    if (whole.size() + fraction.size() > 15) return std::nullopt;
    auto high = plain_digits(whole);
    auto low = plain_digits(fraction);
    if (!high || !low) return std::nullopt;
    double mantissa = static_cast<double>(*high * static_cast<std::int64_t>(kExactPowersOfTen[fraction.size()]) + *low);
    double value = mantissa / kExactPowersOfTen[fraction.size()];
    return negative ? -value : value;
}

constexpr std::string_view kUnsetDoubleText = "1.7976931348623157E308";

}  // namespace

std::optional<std::int64_t> parse_int(std::string_view text) {
    // The usual form first: an optional '-' and 1 to 18 digits, nothing else.
    std::string_view digits = !text.empty() && text.front() == '-' ? text.substr(1) : text;
    if (!digits.empty() && digits.size() <= 18) {
        if (auto value = plain_digits(digits)) return digits.size() == text.size() ? *value : -*value;
    }
    text = trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> parse_double(std::string_view text) {
    // The usual forms first: the unset value as the gateway writes it, and plain decimals.
    if (text == kUnsetDoubleText) return kUnsetDouble;
    if (auto plain = plain_decimal(text)) return plain;
    text = trim(text);
    if (text.empty()) return std::nullopt;
    bool negative = false;
    std::string_view body = text;
    if (body.front() == '+' || body.front() == '-') {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (iequals(body, "infinity") || iequals(body, "inf")) {
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (iequals(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
    if (body.empty() || !((body.front() >= '0' && body.front() <= '9') || body.front() == '.')) return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    if (end != body.data() + body.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Overflow reads as infinity and underflow as zero, as Java's parser does.
        auto e = body.find_first_of("eE");
        bool tiny = e != std::string_view::npos && e + 1 < body.size() && body[e + 1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (ec != std::errc{}) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::string format_double(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    char buf[64];
    double magnitude = std::fabs(value);
    if (value == 0.0 || (magnitude >= 1e-4 && magnitude < 1e16)) {
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
        std::string out(buf, end);
        if (out.find('.') == std::string::npos) out += ".0";
        return out;
    }
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    return std::string(buf, end);
}

std::string format_decimal(double value) {
    if (!std::isfinite(value)) return {};
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    std::string out(buf, end);
    if (out == "-0") out.erase(0, 1);
    return out;
}

bool is_sendable_text(std::string_view text) {
    for (unsigned char c : text) {
        if (c == '\t' || c == '\r' || c == '\n') continue;
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

std::string decode_unicode_escapes(std::string_view text) {
    if (text.find("\\u") == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'u') {
            if (auto cp = read_hex4(text, i + 2)) {
                unsigned code = *cp;
                std::size_t used = 6;
                if (code >= 0xD800 && code <= 0xDBFF && i + 12 <= text.size() && text[i + 6] == '\\' &&
                    text[i + 7] == 'u') {
                    if (auto low = read_hex4(text, i + 8); low && *low >= 0xDC00 && *low <= 0xDFFF) {
                        code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
                        used = 12;
                    }
                }
                if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;  // a lone surrogate
                append_utf8(out, code);
                i += used;
                continue;
            }
        }
        out.push_back(text[i]);
        ++i;
    }
    return out;
}

}  // namespace quennet::tws::wire
