// The JSON writer's text: the same as nlohmann's compact dump with invalid UTF-8 replaced, for
// strings, numbers and nesting, without a tree in between.
#include "json_writer.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace quennet::cli {
namespace {

template <class T>
std::string written(const T& v) {
    std::string text;
    JsonWriter json(text);
    json.value(v);
    return text;
}

std::string dumped(const nlohmann::ordered_json& j) {
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

TEST(JsonWriter, StringsAreEscapedAndIllFormedUtf8BecomesReplacementCharacters) {
    const std::string fffd = "\xEF\xBF\xBD";
    const std::pair<std::string, std::string> cases[] = {
        {"plain / text", R"("plain / text")"},
        {"", R"("")"},
        {"say \"hi\" \\ there", R"("say \"hi\" \\ there")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("a\0b", 3), R"("a\u0000b")"},
        {"\x01\x1f\x7f", "\"\\u0001\\u001f\x7f\""},
        {"é € 😀 ¢", "\"é € 😀 ¢\""},
        // One replacement for each longest start of a well-formed sequence, or for a lone byte.
        {"a\x80z", "\"a" + fffd + "z\""},
        {"\xC0\x80", "\"" + fffd + fffd + "\""},                       // never a lead byte
        {"\xFF\xFE", "\"" + fffd + fffd + "\""},
        {"x\xE2\x82", "\"x" + fffd + "\""},                            // cut short at the end
        {"\xE2\x82" "A\xE2\x82\xAC", "\"" + fffd + "A€\""},            // cut short before a character
        {"\xE0\x80\x80", "\"" + fffd + fffd + fffd + "\""},            // overlong
        {"\xED\xA0\x80", "\"" + fffd + fffd + fffd + "\""},            // UTF-16 surrogate
        {"\xF4\x90\x80\x80", "\"" + fffd + fffd + fffd + fffd + "\""}, // above U+10FFFF
        {"\xF0\x9F\x98" "x", "\"" + fffd + "x\""},
        {"\xF0\x9F\x98\x80\x80", "\"😀" + fffd + "\""},
        {"\xC3\"", "\"" + fffd + "\\\"\""},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(written(std::string_view(text)), expected) << text;
        EXPECT_EQ(written(std::string_view(text)), dumped(text)) << text;
    }
}

TEST(JsonWriter, DoublesAreShortestRoundTripTextLaidOutAsBefore) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, const char*> cases[] = {
        {321.0, "321.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {-2.5, "-2.5"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e-7, "1e-07"},
        {1e-5, "1e-05"},
        {0.0001, "0.0001"},
        {0.00012345, "0.00012345"},
        {100000.0, "100000.0"},
        {123456789012345.0, "123456789012345.0"},
        {1e15, "1e+15"},
        {1.5e20, "1.5e+20"},
        {-1.25e-100, "-1.25e-100"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {5e-324, "5e-324"},
        {4.9e-5, "4.9e-05"},
        {12345.678, "12345.678"},
    };
    for (const auto& [number, expected] : cases) {
        EXPECT_EQ(written(number), expected) << expected;
        EXPECT_EQ(written(number), dumped(number)) << expected;
    }
    for (const double absent : {std::nan(""), inf, -inf}) EXPECT_EQ(written(absent), "null") << absent;
    EXPECT_EQ(dumped(inf), "null");
}

// Any double reads back as itself, in no more characters than nlohmann writes it (whose digit
// generation is not always the shortest).
TEST(JsonWriter, EveryDoubleReadsBackAsItself) {
    std::mt19937_64 random(20251217);
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t bits = random();
        double number;
        std::memcpy(&number, &bits, sizeof number);
        if (i % 2) number = static_cast<double>(bits % 1'000'000'000) / 10'000.0;  // prices and quantities
        if (!std::isfinite(number)) continue;
        const std::string text = written(number);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), number) << text;
        EXPECT_LE(text.size(), dumped(number).size()) << text;
        EXPECT_TRUE(text.find_first_of(".e") != std::string::npos) << text;
    }
}

TEST(JsonWriter, IntegersBoolsAndNull) {
    EXPECT_EQ(written(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(written(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
    EXPECT_EQ(written(0), "0");
    EXPECT_EQ(written(std::int32_t{-17}), "-17");
    EXPECT_EQ(written(std::size_t{2000}), "2000");
    EXPECT_EQ(written(true), "true");
    EXPECT_EQ(written(false), "false");
    EXPECT_EQ(written(nullptr), "null");
    EXPECT_EQ(written(std::optional<std::string>{}), "null");
    EXPECT_EQ(written(std::optional<double>{2.0}), "2.0");
    EXPECT_EQ(written(std::vector<std::string>{"STOCK", "FX"}), R"(["STOCK","FX"])");
}

// Objects and arrays nest with commas only between members and elements; keys keep the order they
// are written in, while a free value is its own dump with its members sorted.
TEST(JsonWriter, NestingMatchesTheTreeDump) {
    std::string text;
    JsonWriter json(text);
    json.begin_object();
    json.member("z", 1);
    json.key("list");
    json.begin_array();
    json.value(1.5);
    json.begin_object();
    json.member("b\n", nullptr);
    json.end_object();
    json.begin_array();
    json.end_array();
    json.begin_object();
    json.end_object();
    json.value("x");
    json.end_array();
    json.key("empty");
    json.begin_object();
    json.end_object();
    json.member("free", nlohmann::json::parse(R"({"price":2.5,"orderId":7,"nested":{"b":[1,"\u00e9"],"a":null}})"));
    json.member("a", false);
    json.end_object();

    const nlohmann::ordered_json tree = {
        {"z", 1},
        {"list", {1.5, {{"b\n", nullptr}}, nlohmann::ordered_json::array(), nlohmann::ordered_json::object(), "x"}},
        {"empty", nlohmann::ordered_json::object()},
        {"free", {{"nested", {{"a", nullptr}, {"b", {1, "é"}}}}, {"orderId", 7}, {"price", 2.5}}},
        {"a", false},
    };
    EXPECT_EQ(text, dumped(tree));
    EXPECT_EQ(text, R"({"z":1,"list":[1.5,{"b\n":null},[],{},"x"],"empty":{},)"
                    R"("free":{"nested":{"a":null,"b":[1,"é"]},"orderId":7,"price":2.5},"a":false})");
}

}  // namespace
}  // namespace quennet::cli

namespace quennet::cli {
namespace {

// A long document is taken away in pieces, each at the end of an object once the limit is reached;
// what is short of the limit stays, and the pieces joined with it are the whole document.
TEST(JsonWriter, LongTextIsSpilledAtTheEndOfAnObjectOnceTheLimitIsReached) {
    std::string text;
    std::vector<std::string> pieces;
    JsonWriter json(text, [&] { pieces.push_back(std::exchange(text, {})); }, 20);
    json.begin_object();
    json.key("records");
    json.begin_array();
    for (int i = 0; i < 5; ++i) {
        json.begin_object();
        json.member("name", "abcdefgh");
        json.end_object();
    }
    json.end_array();
    json.end_object();

    EXPECT_EQ(pieces, (std::vector<std::string>{R"({"records":[{"name":"abcdefgh"})",
                                                R"(,{"name":"abcdefgh"})", R"(,{"name":"abcdefgh"})",
                                                R"(,{"name":"abcdefgh"})", R"(,{"name":"abcdefgh"})"}));
    EXPECT_EQ(text, "]}");  // short of the limit: left for the caller
}

}  // namespace
}  // namespace quennet::cli
