#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "model/utf8.hpp"

namespace quennet::utf8 {
namespace {

using namespace std::string_view_literals;

std::string shown(std::string_view bytes) { return testing::PrintToString(std::string(bytes)); }

TEST(Utf8Helpers, DecodeTakesOneWellFormedSequenceFromTheFront) {
    struct Case {
        std::string_view bytes;
        std::optional<char32_t> code_point;  // nothing: not well-formed
        std::size_t length;
    };
    const Case cases[] = {
        {""sv, std::nullopt, 0},
        {"A"sv, U'A', 1},
        {"\0x"sv, U'\0', 1},
        {"\x7f"sv, 0x7F, 1},
        {"\xc2\x80"sv, 0x80, 2},                  // smallest two-byte character
        {"\xc3\xa9tail"sv, 0xE9, 2},              // é, followed by more text
        {"\xe2\x82\xac"sv, 0x20AC, 3},            // €
        {"\xed\x9f\xbf"sv, 0xD7FF, 3},            // last before the surrogates
        {"\xf0\x9f\x98\x80"sv, 0x1F600, 4},       // 😀
        {"\xf4\x8f\xbf\xbf"sv, 0x10FFFF, 4},      // largest code point
        {"\x80"sv, std::nullopt, 0},              // continuation byte first
        {"\xc3"sv, std::nullopt, 0},              // truncated
        {"\xf0\x9f\x98"sv, std::nullopt, 0},      // truncated
        {"\xe2\x28\xa1"sv, std::nullopt, 0},      // bad continuation
        {"\xc0\xaf"sv, std::nullopt, 0},          // overlong '/'
        {"\xe0\x80\xaf"sv, std::nullopt, 0},      // overlong
        {"\xf0\x80\x80\xaf"sv, std::nullopt, 0},  // overlong
        {"\xed\xa0\x80"sv, std::nullopt, 0},      // surrogate U+D800
        {"\xf4\x90\x80\x80"sv, std::nullopt, 0},  // above U+10FFFF
        {"\xf8\x88\x80\x80\x80"sv, std::nullopt, 0},
        {"\xff"sv, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        const std::optional<Decoded> got = decode(c.bytes);
        ASSERT_EQ(got.has_value(), c.code_point.has_value()) << shown(c.bytes);
        if (!got) continue;
        EXPECT_EQ(static_cast<std::uint32_t>(got->code_point), static_cast<std::uint32_t>(*c.code_point))
            << shown(c.bytes);
        EXPECT_EQ(got->bytes, c.length) << shown(c.bytes);
    }
}

TEST(Utf8Helpers, EncodeWritesTheShortestSequenceAndDecodeReadsItBack) {
    struct Case {
        char32_t code_point;
        std::string_view bytes;
    };
    const Case cases[] = {
        {0x00, "\0"sv},
        {0x41, "A"sv},
        {0x7F, "\x7f"sv},                  // last one-byte
        {0x80, "\xc2\x80"sv},              // first two-byte
        {0xE9, "\xc3\xa9"sv},
        {0x7FF, "\xdf\xbf"sv},             // last two-byte
        {0x800, "\xe0\xa0\x80"sv},         // first three-byte
        {0x20AC, "\xe2\x82\xac"sv},
        {0xD7FF, "\xed\x9f\xbf"sv},        // last before the surrogates
        {0xE000, "\xee\x80\x80"sv},        // first after them
        {0xFFFF, "\xef\xbf\xbf"sv},        // last three-byte
        {0x10000, "\xf0\x90\x80\x80"sv},   // first four-byte
        {0x1F600, "\xf0\x9f\x98\x80"sv},
        {0x10FFFF, "\xf4\x8f\xbf\xbf"sv},  // largest code point
    };
    for (const Case& c : cases) {
        std::string out = "x";
        encode(c.code_point, out);
        EXPECT_EQ(out, "x" + std::string(c.bytes)) << static_cast<std::uint32_t>(c.code_point);
        const std::optional<Decoded> back = decode(c.bytes);
        ASSERT_TRUE(back.has_value()) << shown(c.bytes);
        EXPECT_EQ(static_cast<std::uint32_t>(back->code_point), static_cast<std::uint32_t>(c.code_point));
        EXPECT_EQ(back->bytes, c.bytes.size());
    }
    // A surrogate gets the three-byte form of its number, which is not well-formed UTF-8.
    for (const char32_t surrogate : {char32_t{0xD800}, char32_t{0xDBFF}, char32_t{0xDC00}, char32_t{0xDFFF}}) {
        std::string out;
        encode(surrogate, out);
        ASSERT_EQ(out.size(), 3u);
        EXPECT_EQ(static_cast<unsigned char>(out[0]), 0xED);
        EXPECT_FALSE(decode(out).has_value()) << shown(out);
        EXPECT_FALSE(valid(out)) << shown(out);
    }
}

TEST(Utf8Helpers, CharCountCountsEveryByteButContinuationBytes) {
    struct Case {
        std::string_view bytes;
        std::size_t chars;
    };
    const Case cases[] = {
        {""sv, 0},
        {"plain"sv, 5},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"sv, 3},  // é € 😀
        {"a\xf0\x9f\x98"sv, 2},                         // a truncated sequence still counts its lead byte
        {"\x80\x80"sv, 0},                              // lone continuation bytes count nothing
        {"\xff\xc3"sv, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(char_count(c.bytes), c.chars) << shown(c.bytes);
}

TEST(Utf8Helpers, FirstCharsCutsBeforeALeadByteAndNeverSplitsACharacter) {
    struct Case {
        std::string_view bytes;
        std::size_t n;
        std::string_view kept;
    };
    const Case cases[] = {
        {""sv, 3, ""sv},
        {"abc"sv, 0, ""sv},
        {"abc"sv, 2, "ab"sv},
        {"abc"sv, 3, "abc"sv},
        {"abc"sv, 10, "abc"sv},
        {"a\xc3\xa9z"sv, 2, "a\xc3\xa9"sv},                  // keeps é whole
        {"a\xc3\xa9z"sv, 1, "a"sv},                          // cuts before é, not inside it
        {"\xf0\x9f\x98\x80\xe2\x82\xac"sv, 1, "\xf0\x9f\x98\x80"sv},
        {"\x80\x80x\x80y"sv, 1, "\x80\x80x\x80"sv},          // continuation bytes go with what precedes them
        {"ab\xf0\x9f\x98"sv, 3, "ab\xf0\x9f\x98"sv},         // a truncated last character is kept as given
    };
    for (const Case& c : cases) {
        EXPECT_EQ(first_chars(c.bytes, c.n), c.kept) << shown(c.bytes) << " n=" << c.n;
    }
}

}  // namespace
}  // namespace quennet::utf8
