#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dxtrade/ws/frames.hpp"

namespace quennet::dxtrade {
namespace {

constexpr const char* kId = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";
constexpr const char* kId2 = "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE";

std::vector<std::string> texts(const FrameParts& parts) {
    return {parts.messages.begin(), parts.messages.end()};
}

struct Case {
    const char* name;
    std::vector<std::string> frames;  // consecutive frames of one connection
    std::vector<std::optional<std::string>> ids;  // tracking id per frame
    std::vector<std::vector<std::string>> messages;  // message texts per frame
};

TEST(FrameSplitter, CutsFramesIntoMessages) {
    const std::string id(kId), id2(kId2);
    const std::string none;
    std::vector<Case> cases = {
        {"prefix and message", {R"(17|{"hello":"world"})"}, {std::nullopt}, {{R"({"hello":"world"})"}}},
        {"several pairs", {R"(7|{"a":1}7|{"b":2}11|{"c":"xyz"})"}, {std::nullopt},
         {{R"({"a":1})", R"({"b":2})", R"({"c":"xyz"})"}}},
        {"handshake", {"41|" + id + "|0|X|"}, {id}, {{"X"}}},
        {"handshake without padding", {"40|" + id + "|0||"}, {id}, {{}}},
        {"handshake then a message", {"45|" + id + "|60000|X|" + R"(14|{"first":true})"}, {id},
         {{"X", R"({"first":true})"}}},
        {"unframed handshake", {id + "|0|X|"}, {id}, {{"X"}}},
        {"second id-shaped part in a frame", {"41|" + id + "|0|X|41|" + id2 + "|0|X|"}, {id},
         {{"X", id2, "X"}}},
        {"second id-shaped part, no prefixes", {id + "|" + id2 + R"(|{"a":1})"}, {id}, {{id2, R"({"a":1})"}}},
        {"a tracking id per frame", {"41|" + id + "|0|X|", "41|" + id2 + "|0|X|"}, {id, id2}, {{"X"}, {"X"}}},
        {"'|' inside a string", {R"(9|{"x":"|"}5|a|b|c)"}, {std::nullopt}, {{R"({"x":"|"})", "a|b|c"}}},
        {"id-shaped text inside a message", {"40|[\"" + id + "\"]"}, {std::nullopt}, {{"[\"" + id + "\"]"}}},
        {"UTF-16 lengths with € and an emoji", {R"(23|{"sym":"€","mood":"😀"}11|{"after":1})"}, {std::nullopt},
         {{R"({"sym":"€","mood":"😀"})", R"({"after":1})"}}},
        {"split across frames", {R"(17|{"hel)", R"(lo":"world"}7|{"a":1})"}, {std::nullopt, std::nullopt},
         {{}, {R"({"hello":"world"})", R"({"a":1})"}}},
        {"split across three frames at a code point", {R"(23|{"sym":"€",)", R"("mood")", R"(:"😀"})"},
         {std::nullopt, std::nullopt, std::nullopt}, {{}, {}, {R"({"sym":"€","mood":"😀"})"}}},
        {"split right after the prefix", {"17|", R"({"hello":"world"})"}, {std::nullopt, std::nullopt},
         {{}, {R"({"hello":"world"})"}}},
        {"no prefix", {R"({"a":1})"}, {std::nullopt}, {{R"({"a":1})"}}},
        {"no prefix keeps splitting at '|'", {R"({"a":"x|y"})"}, {std::nullopt}, {{R"({"a":"x)", R"(y"})"}}},
        {"text after the last prefixed message", {R"(7|{"a":1}tail|9)"}, {std::nullopt}, {{R"({"a":1})", "tail"}}},
        {"heartbeat", {"1|X"}, {std::nullopt}, {{"X"}}},
        {"digits only", {"12345"}, {std::nullopt}, {{}}},
        {"empty message", {R"(0|7|{"a":1})"}, {std::nullopt}, {{R"({"a":1})"}}},
        {"length beyond the cap is no prefix", {"99999999|abc"}, {std::nullopt}, {{"abc"}}},
    };
    for (const auto& c : cases) {
        FrameSplitter splitter;
        ASSERT_EQ(c.frames.size(), c.ids.size()) << c.name;
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            FrameParts parts = splitter.split(c.frames[i]);
            EXPECT_EQ(parts.tracking_id, c.ids[i]) << c.name << ", frame " << i;
            EXPECT_EQ(texts(parts), c.messages[i]) << c.name << ", frame " << i;
        }
        EXPECT_FALSE(splitter.holding()) << c.name;
    }
}

TEST(FrameSplitter, HoldsAnIncompleteMessageUntilItsLengthIsReached) {
    FrameSplitter splitter;
    EXPECT_TRUE(splitter.split(R"(31|{"a":"1234)").messages.empty());
    EXPECT_TRUE(splitter.holding());
    EXPECT_TRUE(splitter.split(R"(5678)").messages.empty());
    EXPECT_TRUE(splitter.holding());
    FrameParts parts = splitter.split(R"(901234567890123"}2|{})");
    EXPECT_EQ(texts(parts), (std::vector<std::string>{R"({"a":"12345678901234567890123"})", "{}"}));
    EXPECT_FALSE(splitter.holding());
}

TEST(FrameSplitter, KnowsTheReadableRoomAfterEachMessage) {
    FrameSplitter splitter;
    const std::string first = R"(31|{"a":"1234)";
    EXPECT_TRUE(splitter.split(first).messages.empty());
    std::string second = R"(5678901234567890123"}2|{}3|[1])";
    second.reserve(second.size() + 100);
    FrameParts parts = splitter.split(simdjson::padded_string_view(second));
    ASSERT_EQ(texts(parts), (std::vector<std::string>{R"({"a":"12345678901234567890123"})", "{}", "[1]"}));
    // The completed text lies in the splitter with the parser's padding after it; the others lie
    // in the frame, followed by the rest of the frame and the frame's own room.
    EXPECT_GE(parts.messages[0].padding(), FrameSplitter::kPadding);
    EXPECT_EQ(parts.messages[1].data() + parts.messages[1].capacity(), second.data() + second.capacity());
    EXPECT_EQ(parts.messages[2].padding(), second.capacity() - second.size());
    // A frame given without room: nothing after its last message counts as readable.
    FrameParts bare = splitter.split(std::string_view(R"(2|{}3|[1])"));
    ASSERT_EQ(bare.messages.size(), 2u);
    EXPECT_EQ(bare.messages[0].padding(), 3u + 2u);  // "3|[1]" follows
    EXPECT_EQ(bare.messages[1].padding(), 0u);
}

TEST(FrameSplitter, DropsAHeldMessageBeyondTheCap) {
    FrameSplitter splitter;
    const std::size_t length = FrameSplitter::kMaxHeld;  // the largest length accepted
    EXPECT_TRUE(splitter.split(std::to_string(length) + "|{").messages.empty());
    std::string chunk;
    for (int i = 0; i < 3'000'000; ++i) chunk += "€";  // 9 MB, 3 million UTF-16 units
    EXPECT_TRUE(splitter.split(chunk).messages.empty());
    EXPECT_TRUE(splitter.holding());
    // Still short of its length, but the held text would pass the cap: it is dropped, and the
    // next frame starts afresh.
    EXPECT_TRUE(splitter.split(chunk).messages.empty());
    EXPECT_FALSE(splitter.holding());
    EXPECT_EQ(texts(splitter.split(R"(7|{"a":1})")), std::vector<std::string>{R"({"a":1})"});
}

TEST(FrameSplitter, CountsUtf16CodeUnits) {
    struct U {
        const char* text;
        std::size_t units;
    };
    for (auto u : std::vector<U>{{"", 0}, {"abc", 3}, {"€", 1}, {"😀", 2}, {R"({"sym":"€","mood":"😀"})", 23},
                                 {"é中😀x", 5}, {"\xff", 1}})
        EXPECT_EQ(utf16_length(u.text), u.units) << u.text;
}

TEST(FrameSplitter, RecognisesTrackingIds) {
    EXPECT_TRUE(is_tracking_id(kId));
    EXPECT_TRUE(is_tracking_id(kId2));
    EXPECT_TRUE(is_tracking_id("------------------------------------"));
    EXPECT_FALSE(is_tracking_id("3f2504e0-4f89-41d3-9a0c-0305e82c330"));    // 35
    EXPECT_FALSE(is_tracking_id("3f2504e0-4f89-41d3-9a0c-0305e82c33011"));  // 37
    EXPECT_FALSE(is_tracking_id("3f2504e0-4f89-41d3-9a0c-0305e82c330g"));
}

}  // namespace
}  // namespace quennet::dxtrade
