#pragma once

// UTF-8 text helpers shared by every reader and writer of text in the core library.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quennet::utf8 {

// True when `text` is well-formed UTF-8: no overlong forms, no UTF-16 surrogates, nothing above
// U+10FFFF, no sequence cut short.
[[nodiscard]] bool valid(std::string_view text);

// Number of characters (code points): the bytes that are not continuation bytes (10xxxxxx).
// Malformed text is counted the same way, without checking.
[[nodiscard]] std::size_t char_count(std::string_view text);

// At most `n` characters (code points) from the front of `text`, cut before the lead byte of
// character n + 1, so that a character is never split.
[[nodiscard]] std::string_view first_chars(std::string_view text, std::size_t n);

struct Decoded {
    char32_t code_point;
    std::size_t bytes;  // length of the sequence, 1 to 4
};

// The character at the front of `text` when its sequence is well-formed (not overlong, not a
// surrogate, not above U+10FFFF, complete); nothing otherwise, and for empty text.
[[nodiscard]] std::optional<Decoded> decode(std::string_view text);

// `text` without the UTF-8 byte order mark (EF BB BF) it may start with.
[[nodiscard]] std::string_view without_bom(std::string_view text);

// Appends the UTF-8 sequence of `code_point` (at most U+10FFFF) to `out`: one byte below U+0080,
// two below U+0800, three below U+10000, four above. A surrogate code point gets the three-byte
// form of its number; decode() refuses that form.
void encode(char32_t code_point, std::string& out);

}  // namespace quennet::utf8
