#include <gtest/gtest.h>

#include <string_view>

#include "model/utf8.hpp"

namespace quennet::detail {
namespace {

TEST(Utf8, AcceptsWellFormedAndRejectsMalformedText) {
    using namespace std::string_view_literals;
    struct Case {
        std::string_view bytes;
        bool valid;
    };
    const Case cases[] = {
        {""sv, true},
        {"plain ascii\n\t\0"sv, true},
        {"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf"sv, true},  // é € 😀 U+10FFFF
        {"\xed\x9f\xbf"sv, true},                                              // U+D7FF, last before surrogates
        {"\xff"sv, false},
        {"\x80"sv, false},                  // lone continuation byte
        {"\xc3"sv, false},                  // truncated
        {"\xe2\x82"sv, false},              // truncated
        {"\xc0\xaf"sv, false},              // overlong '/'
        {"\xe0\x80\xaf"sv, false},          // overlong
        {"\xf0\x80\x80\xaf"sv, false},      // overlong
        {"\xed\xa0\x80"sv, false},          // surrogate U+D800
        {"\xf4\x90\x80\x80"sv, false},      // above U+10FFFF
        {"\xf5\x80\x80\x80"sv, false},
        {"ok \xe2\x28\xa1 ok"sv, false},    // bad continuation
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8::valid(c.bytes), c.valid) << testing::PrintToString(std::string(c.bytes));
    }
}

}  // namespace
}  // namespace quennet::detail
