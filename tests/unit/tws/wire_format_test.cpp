#include "tws/wire_format.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <limits>
#include <locale>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tws/decimal.hpp"
#include "tws/frame_reader.hpp"

namespace quennet::tws {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(TwsWireFormat, ParsesGatewayDoubles) {
    struct Case {
        const char* text;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"0.0", 0.0},          {"196.52", 196.52},     {"5800.0", 5800.0},      {"1.0E-4", 1e-4},
        {"1.2345678E7", 1.2345678e7}, {"1.5e3", 1500.0}, {"-2.5", -2.5},        {"+3", 3.0},
        {"Infinity", kInf},    {"-Infinity", -kInf},   {"1.7976931348623157E308", wire::kUnsetDouble},
        {"1.7976931348623157e+308", wire::kUnsetDouble}, {" 12 ", 12.0},        {"1e999", kInf},
        {"", std::nullopt},    {"abc", std::nullopt},  {"1.2.3", std::nullopt}, {"12x", std::nullopt},
        {"1,5", std::nullopt}, {"--1", std::nullopt},  {"0x10", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(wire::parse_double(c.text), c.expected);
    }
    EXPECT_TRUE(std::isnan(*wire::parse_double("NaN")));
}

TEST(TwsWireFormat, ParsesIntegers) {
    EXPECT_EQ(wire::parse_int("2147483647"), 2147483647);
    EXPECT_EQ(wire::parse_int("-1"), -1);
    EXPECT_EQ(wire::parse_int("+7"), 7);
    EXPECT_EQ(wire::parse_int("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(wire::parse_int("1.0"), std::nullopt);
    EXPECT_EQ(wire::parse_int(""), std::nullopt);
    EXPECT_EQ(wire::parse_int("99999999999999999999"), std::nullopt);
}

// Plain decimals take a short path; it must give exactly what the full parser gives, sign of
// zero included, on both sides of its limits (15 digits, 22 fraction digits).
TEST(TwsWireFormat, PlainDecimalsReadExactlyAsTheFullParserReadsThem) {
    auto full = [](std::string_view text) {
        bool negative = !text.empty() && text.front() == '-';
        if (negative) text.remove_prefix(1);
        double v = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        EXPECT_TRUE(ec == std::errc{} && end == text.data() + text.size()) << text;
        return negative ? -v : v;
    };
    std::vector<std::string> texts = {
        "0", "-0", "0.0", "-0.0", "00.5", "0.1", "0.3", "2.675", "150.25", "-196.52", "5800.0",
        "123456789012345", "1234567890123456", "9007199254740993", "12345678.9012345", "1234567.89012345678",
        "0.000000000000001", "0.0000000000000000000001", "0.00000000000000000000001", "999999999999999",
        "-999999999999999.9", "4.35", "1.7976931348623157",
    };
    std::mt19937_64 random(42);
    for (int i = 0; i < 2000; ++i) {
        double magnitude = std::pow(10.0, static_cast<int>(random() % 12));
        double value = std::uniform_real_distribution<double>(-magnitude, magnitude)(random);
        char buf[64];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed,
                                       static_cast<int>(random() % 9));
        texts.emplace_back(buf, end);
    }
    for (const auto& text : texts) {
        auto got = wire::parse_double(text);
        ASSERT_TRUE(got.has_value()) << text;
        double expected = full(text);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*got), std::bit_cast<std::uint64_t>(expected)) << text;
    }
    EXPECT_EQ(wire::parse_double("5."), 5.0);  // the full parser's reading
    EXPECT_EQ(wire::parse_double("-"), std::nullopt);
    EXPECT_EQ(wire::parse_double("1.-5"), std::nullopt);
}

TEST(TwsWireFormat, PlainIntegersReadAsTheFullParserReadsThem) {
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"0", 0},  {"-0", 0}, {"007", 7}, {"-12", -12}, {"999999999999999999", 999999999999999999},
        {"-999999999999999999", -999999999999999999}, {"1000000000000000000", 1000000000000000000},
        {"-9223372036854775808", INT64_MIN}, {"9223372036854775808", std::nullopt}, {"-", std::nullopt},
        {"1-2", std::nullopt}, {" 5", 5}, {"5 ", 5}, {"1e3", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(wire::parse_int(text), expected) << text;
}

TEST(TwsWireFormat, FormatsDoublesAsTheReferenceClientDoes) {
    struct Case {
        double value;
        const char* expected;
    };
    const Case cases[] = {
        {0.0, "0.0"},       {123.45, "123.45"},  {10.0, "10.0"},        {0.0001, "0.0001"},
        {1e-5, "1e-05"},    {1e16, "1e+16"},     {-2.5, "-2.5"},        {1e15, "1000000000000000.0"},
        {wire::kUnsetDouble, "1.7976931348623157e+308"}, {kInf, "Infinity"}, {-kInf, "-Infinity"},
    };
    for (const auto& c : cases) EXPECT_EQ(wire::format_double(c.value), c.expected) << c.value;
    EXPECT_EQ(wire::format_decimal(10), "10");
    EXPECT_EQ(wire::format_decimal(0.5), "0.5");
    EXPECT_EQ(wire::format_decimal(1e-7), "0.0000001");
    EXPECT_EQ(wire::format_decimal(1e20), "100000000000000000000");
}

// A locale whose decimal separator is ',' and which groups thousands.
struct CommaNumpunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST(TwsWireFormat, IgnoresTheProcessLocale) {
    std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaNumpunct));
    // The C library's locale too, where one with a comma separator is installed.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) break;
    }
    EXPECT_EQ(wire::parse_double("1234.5"), 1234.5);
    EXPECT_EQ(wire::parse_double("1,5"), std::nullopt);
    EXPECT_EQ(wire::format_double(1234.5), "1234.5");
    EXPECT_EQ(Decimal::from_double(2500.25).text, "2500.25");
    EXPECT_EQ(Decimal("2500.25").value(), 2500.25);
    std::setlocale(LC_NUMERIC, "C");
    std::locale::global(previous);
}

TEST(TwsWireFormat, DecimalQuantities) {
    struct Case {
        const char* text;
        bool unset;
        double value;
    };
    const Case cases[] = {
        {"100", false, 100},   {"0.5", false, 0.5},   {"-100", false, -100},  {"1,000", false, 1000},
        {"", true, NAN},       {"2147483647", true, NAN}, {"9223372036854775807", true, NAN},
        {"-9223372036854775808", true, NAN}, {"1.7976931348623157E308", true, NAN}, {"abc", false, NAN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Decimal d(c.text);
        EXPECT_EQ(d.is_unset(), c.unset);
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(d.value()));
        } else {
            EXPECT_EQ(d.value(), c.value);
        }
    }
}

TEST(TwsWireFormat, SendableTextAndEscapes) {
    EXPECT_TRUE(wire::is_sendable_text("AAPL 1;a=b\t\r\n"));
    EXPECT_FALSE(wire::is_sendable_text(std::string("a\0b", 3)));
    EXPECT_FALSE(wire::is_sendable_text("caf\xC3\xA9"));
    EXPECT_EQ(wire::decode_unicode_escapes("caf\\u00E9"), "caf\xC3\xA9");
    EXPECT_EQ(wire::decode_unicode_escapes("\\u4e2d\\u6587"), "\xE4\xB8\xAD\xE6\x96\x87");
    EXPECT_EQ(wire::decode_unicode_escapes("a\\b \\u12 \\uZZZZ"), "a\\b \\u12 \\uZZZZ");
    EXPECT_EQ(wire::decode_unicode_escapes("\\ud800x"), "\xEF\xBF\xBDx");
}

TEST(TwsFraming, ReassemblesSplitAndMergedMessages) {
    std::string stream = frame(std::string("9\0" "1\0" "7\0", 6)) + frame(std::string("62\0" "1\0", 5)) +
                         frame(std::string("53\0" "1\0", 5));
    // Byte by byte.
    FrameReader one;
    std::vector<std::string> got;
    for (char c : stream) {
        one.feed(std::string_view(&c, 1));
        for (;;) {
            auto next = one.next();
            ASSERT_TRUE(next.has_value());
            if (!*next) break;
            got.emplace_back(**next);
        }
    }
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1], std::string("62\0" "1\0", 5));
    // All at once.
    FrameReader all;
    all.feed(stream);
    int n = 0;
    while (auto next = all.next()) {
        if (!*next) break;
        ++n;
    }
    EXPECT_EQ(n, 3);
    EXPECT_EQ(all.buffered(), 0u);
}

// Receiving straight into the reader: chunks of any size (a partial frame kept across them,
// more than the consumed-prefix limit passing through), nothing kept from a failed receive.
TEST(TwsFraming, ReceivesStraightIntoItsBuffer) {
    std::string stream;
    std::vector<std::string> sent;
    for (int i = 0; i < 3000; ++i) {
        std::string payload = "4";
        payload += '\0' + std::to_string(i) + '\0' + "payload " + std::string(static_cast<std::size_t>(i % 97), 'x');
        payload += '\0';
        sent.push_back(payload);
        stream += frame(sent.back());
    }
    ASSERT_GT(stream.size(), 3u * 65536u);
    FrameReader reader;
    std::vector<std::string> got;
    std::size_t at = 0;
    std::size_t step = 1;
    while (at < stream.size()) {
        step = step * 7 % 70001 + 1;  // 8, 57, 400, ... up to the full room
        auto n = reader.receive_into(65536, [&](char* into, std::size_t room) -> Result<std::size_t> {
            std::size_t count = std::min({room, step, stream.size() - at});
            std::copy_n(stream.data() + at, count, into);
            at += count;
            return count;
        });
        ASSERT_TRUE(n.has_value());
        for (;;) {
            auto next = reader.next();
            ASSERT_TRUE(next.has_value());
            if (!*next) break;
            got.emplace_back(**next);
        }
    }
    EXPECT_EQ(got, sent);
    EXPECT_EQ(reader.buffered(), 0u);

    reader.feed(std::string_view(stream.data(), 6));  // a frame's head only
    auto failed = reader.receive_into(64, [](char* into, std::size_t) -> Result<std::size_t> {
        into[0] = 'z';
        return make_error(ErrorKind::ConnectionReset, "connection reset");
    });
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind(), ErrorKind::ConnectionReset);
    EXPECT_EQ(reader.buffered(), 6u);
}

TEST(TwsFraming, BadLengthsAreFatal) {
    for (std::string head : {std::string("\0\0\0\0", 4), std::string("\x01\0\0\0", 4), std::string("\xff\xff\xff\xff", 4)}) {
        FrameReader r;
        r.feed(head + "xx");
        auto next = r.next();
        ASSERT_FALSE(next.has_value());
        EXPECT_EQ(next.error().kind(), ErrorKind::Protocol);
    }
    FrameReader max;
    max.feed(std::string("\x00\xff\xff\xff", 4));
    auto pending = max.next();
    ASSERT_TRUE(pending.has_value());
    EXPECT_FALSE(pending->has_value());  // the largest allowed length just waits for its bytes
}

}  // namespace
}  // namespace quennet::tws
