#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Value encodings of the TWS socket protocol. Everything here is independent of the process
// locale: numbers always use '.' and never group digits.
namespace quennet::tws::wire {

// The value the gateway's Java side writes for an unset double (Double.MAX_VALUE).
inline constexpr double kUnsetDouble = 1.7976931348623157e308;
// The value written for an unset int (Integer.MAX_VALUE).
inline constexpr std::int32_t kUnsetInt = 2147483647;

// Parses a decimal integer (optional sign, surrounding blanks allowed). nullopt when the text is
// not a whole number or does not fit.
std::optional<std::int64_t> parse_int(std::string_view text);

// Parses a double the way the gateway writes one: "0.0", "196.52", Java's exponent forms
// "1.0E-4" / "1.2345678E7", "Infinity", "-Infinity", "NaN". nullopt when the text is not a number.
std::optional<double> parse_double(std::string_view text);

// Formats a double as the reference clients do: the shortest text that reads back exactly,
// with ".0" on whole numbers, plain below 1e16 and from 1e-4 up, exponent form elsewhere
// ("1.7976931348623157e+308"); infinities as "Infinity" / "-Infinity".
std::string format_double(double value);

// Formats a quantity as a plain decimal without exponent or trailing zeros ("10", "0.5").
std::string format_decimal(double value);

// True when every byte is printable ASCII, tab, CR or LF: what the gateway accepts in strings.
bool is_sendable_text(std::string_view text);

// Replaces the gateway's "\uXXXX" escapes with UTF-8; any other text is kept as it is.
std::string decode_unicode_escapes(std::string_view text);

}  // namespace quennet::tws::wire
