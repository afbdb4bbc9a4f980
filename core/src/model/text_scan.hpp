#pragma once

// Reading flat records straight from JSON text, without a parsed tree: a narrow, strict subset of
// JSON that the hot stream messages use. Every function here either reads exactly what the tree
// reader would make of the same text, or says no (false) and leaves the text to the tree reader;
// nothing here reports errors. What it takes: blanks between tokens; strings of printable ASCII
// without escapes; integers of at most 18 digits (other than "-0"); numbers with a fraction or
// an exponent whose digits (at most 19, leading zeros counted) make an integer of at most 2^53
// and whose power of ten lies within ±22 (so one exact multiplication or division gives the
// nearest double, as the parser's own conversion does); null; and objects of such values.
// Everything else is refused.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/json_reader.hpp"

namespace quennet::detail {

class TextScan {
public:
    explicit TextScan(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    // Skips blanks, then takes `c` if it comes next.
    bool take(char c) {
        skip_blanks();
        if (p_ == end_ || *p_ != c) return false;
        ++p_;
        return true;
    }

    // Skips blanks; true when nothing else is left.
    bool at_end() {
        skip_blanks();
        return p_ == end_;
    }

    // Bytes not read yet.
    std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }

    // A string without escapes, of printable ASCII only: its contents.
    bool string(std::string_view& out) {
        skip_blanks();
        if (p_ == end_ || *p_ != '"') return false;
        const char* const start = p_ + 1;
        for (const char* q = start; q != end_; ++q) {
            const auto c = static_cast<unsigned char>(*q);
            if (c == '"') {
                out = std::string_view(start, static_cast<std::size_t>(q - start));
                p_ = q + 1;
                return true;
            }
            if (c < 0x20 || c >= 0x80 || c == '\\') return false;
        }
        return false;
    }

    // A null literal. Like every reader here, it moves on only when it takes what it reads: the
    // caller may try another reader at the same place ("null5" is neither null nor 5).
    bool null() {
        skip_blanks();
        if (end_ - p_ < 4 || std::string_view(p_, 4) != "null" || runs_on(p_ + 4)) return false;
        p_ += 4;
        return true;
    }

    // A number token as described above; `out.text` is the token itself.
    bool number(Scalar& out) {
        skip_blanks();
        const char* const start = p_;
        const char* q = p_;
        const bool negative = q != end_ && *q == '-';
        if (negative) ++q;
        // The digits before and after the point make one integer (`digits`), of at most 19
        // digits so that it cannot overflow.
        std::uint64_t digits = 0;
        if (q == end_ || !is_digit(*q)) return false;
        const char* const integer_start = q;
        if (*q == '0') {
            ++q;
        } else {
            for (; q != end_ && is_digit(*q); ++q) digits = digits * 10 + static_cast<unsigned>(*q - '0');
        }
        const char* const integer_end = q;
        std::ptrdiff_t count = integer_end - integer_start;
        int exponent = 0;
        if (q != end_ && *q == '.') {
            ++q;
            const char* const fraction = q;
            for (; q != end_ && is_digit(*q); ++q) digits = digits * 10 + static_cast<unsigned>(*q - '0');
            if (q == fraction) return false;
            count += q - fraction;
            exponent = -static_cast<int>(std::min<std::ptrdiff_t>(q - fraction, 1000));
        }
        if (count > 19) return false;
        if (q != end_ && (*q == 'e' || *q == 'E')) {
            ++q;
            bool minus = false;
            if (q != end_ && (*q == '+' || *q == '-')) minus = *q++ == '-';
            if (q == end_ || !is_digit(*q)) return false;
            int e = 0;
            for (; q != end_ && is_digit(*q); ++q) {
                if (e > 1000) return false;
                e = e * 10 + (*q - '0');
            }
            exponent += minus ? -e : e;
        }
        if (runs_on(q)) return false;
        p_ = q;
        out.text = std::string_view(start, static_cast<std::size_t>(q - start));
        if (q == integer_end) {
            // An integer: "-0" is left to the parser, and so are 19 digits and more.
            if (count > 18 || (negative && digits == 0)) return false;
            out.type = Scalar::Type::Integer;
            out.integer = negative ? -static_cast<std::int64_t>(digits) : static_cast<std::int64_t>(digits);
            return true;
        }
        static constexpr std::uint64_t kExactDigits = std::uint64_t{1} << 53;
        if (digits > kExactDigits || exponent < -22 || exponent > 22) return false;
        static constexpr std::array<double, 23> kPowers{1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        const double d = static_cast<double>(digits);
        double v = exponent < 0 ? d / kPowers[static_cast<std::size_t>(-exponent)]
                                : d * kPowers[static_cast<std::size_t>(exponent)];
        out.type = Scalar::Type::Float;
        out.number = negative ? -v : v;
        return true;
    }

    // A string or a number.
    bool scalar(Scalar& out) {
        skip_blanks();
        if (p_ != end_ && *p_ == '"') {
            out.type = Scalar::Type::String;
            return string(out.text);
        }
        return number(out);
    }

private:
    static bool is_digit(char c) { return static_cast<unsigned>(c - '0') < 10; }

    void skip_blanks() {
        while (p_ != end_ && static_cast<unsigned char>(*p_) <= ' ' &&
               (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) {
            ++p_;
        }
    }

    // A literal or number ending at `p` runs on into more letters or digits ("nullx", "1x"): not JSON.
    bool runs_on(const char* p) const {
        if (p == end_) return false;
        const char c = *p;
        return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' || c == '+';
    }

    const char* p_;
    const char* end_;
};

// Reads an object of plain values into a record of kinds that take them. False (with `out` partly
// set) for anything the tree reader should read instead: another value, a member the record does
// not know or given twice, null for a member that must not be null, or a required member missing.
template <class T>
bool scan_flat_record(TextScan& scan, T& out) {
    constexpr auto& members = RecordSchema<T>::members;
    if (!scan.take('{')) return false;
    std::uint64_t seen = 0;
    if (!scan.take('}')) {
        do {
            std::string_view key;
            if (!scan.string(key) || !scan.take(':')) return false;
            const int idx = find_member<T>(key);
            if (idx < 0) return false;
            const std::uint64_t bit = std::uint64_t{1} << idx;
            if (seen & bit) return false;
            seen |= bit;
            const auto& m = members[static_cast<std::size_t>(idx)];
            if (m.from_scalar == nullptr) return false;
            if (scan.null()) {
                if (m.presence != Presence::Optional) return false;
                continue;
            }
            Scalar value;
            if (!scan.scalar(value) || !m.from_scalar(value, out)) return false;
        } while (scan.take(','));
        if (!scan.take('}')) return false;
    }
    return (seen & required_members<T>()) == required_members<T>();
}

}  // namespace quennet::detail
