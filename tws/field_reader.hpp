#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tws/decimal.hpp"

namespace quennet::tws::detail {

// Thrown inside the decoder when a message is shorter than its layout or a field does not hold
// the type its position requires. Caught in decode(); never leaves the library.
struct MalformedMessage {
    std::string reason;
};

// Walks the NUL-terminated fields of one payload. Never reads past the payload.
class FieldReader {
public:
    // `payload` must end with a NUL byte (checked by the caller).
    explicit FieldReader(std::string_view payload) : rest_(payload) {}

    [[nodiscard]] bool at_end() const { return rest_.empty(); }
    // Fields consumed so far.
    [[nodiscard]] int index() const { return index_; }

    // The next field (without its NUL).
    std::string_view next_view() {
        const char* begin = rest_.data();
        const char* end = begin + rest_.size();
        const char* nul = begin;
        while (nul != end && *nul != '\0') ++nul;  // fields are short: a plain scan beats memchr
        if (nul == end) fail_field_end();
        std::string_view field(begin, static_cast<std::size_t>(nul - begin));
        rest_ = std::string_view(nul + 1, static_cast<std::size_t>(end - nul - 1));
        ++index_;
        return field;
    }
    std::string next_string() { return std::string(next_view()); }
    // Integers: an empty field reads as 0, as the gateway's own reader does.
    int next_int() {
        std::string_view field = next_view();
        if (field.empty()) return 0;
        if (field.size() <= 9) {  // the usual form: a few plain digits
            int value = 0;
            bool plain = true;
            for (char c : field) {
                auto d = static_cast<unsigned>(static_cast<unsigned char>(c)) - static_cast<unsigned>('0');
                if (d > 9) {
                    plain = false;
                    break;
                }
                value = value * 10 + static_cast<int>(d);
            }
            if (plain) return value;
        }
        return int_field(field);
    }
    std::int64_t next_int64();
    bool next_bool() { return next_int() != 0; }
    // Doubles: an empty field reads as 0.0; the unset sentinel is kept as it is.
    double next_double();
    // Doubles that may be unset: empty and 1.7976931348623157E308 give nullopt.
    std::optional<double> next_double_opt();
    Decimal next_decimal() { return Decimal(next_string()); }
    void skip(int count = 1);

private:
    // Any other int field: sign, blanks, range check.
    int int_field(std::string_view field) const;
    [[noreturn]] void fail(std::string_view what, std::string_view field) const;
    // The payload ends before the next field, or its last field has no NUL.
    [[noreturn]] void fail_field_end() const;

    std::string_view rest_;
    int index_ = 0;
};

}  // namespace quennet::tws::detail
