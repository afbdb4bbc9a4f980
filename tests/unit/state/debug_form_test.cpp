#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "state/broker_event.hpp"
#include "state/debug_form.hpp"

namespace quennet {
namespace {

TEST(DebugForm, Numbers) {
    const std::pair<double, const char*> cases[] = {
        {1.0, "1.0"},           {1234.5, "1234.5"},      {0.0, "0.0"},
        {-0.0, "-0.0"},         {-2.25, "-2.25"},        {0.1 + 0.2, "0.30000000000000004"},
        {1e15, "1000000000000000.0"}, {1e16, "1e16"},    {1.5e300, "1.5e300"},
        {0.0001, "0.0001"},     {0.00001, "1e-5"},       {-1.5e-7, "-1.5e-7"},
        {std::numeric_limits<double>::infinity(), "inf"}, {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::nan(""), "NaN"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(debug_form::number(value), text);
}

TEST(DebugForm, OptionalsListsAndMaps) {
    EXPECT_EQ(debug_form::optional(std::optional<double>{}), "None");
    EXPECT_EQ(debug_form::optional(std::optional<double>{1.5}), "Some(1.5)");
    EXPECT_EQ(debug_form::optional(std::optional<bool>{false}), "Some(false)");
    EXPECT_EQ(debug_form::optional(std::optional<std::int64_t>{-3}), "Some(-3)");
    EXPECT_EQ(debug_form::optional(std::optional<std::string>{"SMART"}), "Some(\"SMART\")");
    EXPECT_EQ(debug_form::list({}), "[]");
    EXPECT_EQ(debug_form::list({"a", "b"}), "[\"a\", \"b\"]");
    EXPECT_EQ(debug_form::quoted_text("a\"b\\c\nd\te\x01"), "\"a\\\"b\\\\c\\nd\\te\\u{1}\"");
    EXPECT_EQ(debug_form::map(SettingsMap{{"k", "v"}}), "{\"k\": \"v\"}");
    EXPECT_EQ(debug_form::map(RouteMap{}), "{}");
    EXPECT_EQ(debug_form::map(RouteMap{{"A", {}}}), "{\"A\": {}}");
    EXPECT_EQ(debug_form::json(nlohmann::json::parse(R"({"b": [1, null, true, "x"], "a": 2.5})")),
              "Object {\"a\": Number(2.5), \"b\": Array [Number(1), Null, Bool(true), String(\"x\")]}");
    EXPECT_EQ(debug_form::optional(std::optional<std::map<std::string, nlohmann::json>>{}), "None");
    EXPECT_EQ(debug_form::optional(std::make_optional(std::map<std::string, nlohmann::json>{})), "Some({})");
}

TEST(DebugForm, ShortLocateStatusNames) {
    const std::pair<ShortLocateStatus, const char*> cases[] = {
        {ShortLocateStatus::Pending, "Pending"},   {ShortLocateStatus::Quoted, "Quoted"},
        {ShortLocateStatus::Accepted, "Accepted"}, {ShortLocateStatus::Declined, "Declined"},
        {ShortLocateStatus::Expired, "Expired"},   {ShortLocateStatus::Failed, "Failed"},
    };
    for (const auto& [status, name] : cases) EXPECT_STREQ(to_string(status), name);
}

}  // namespace
}  // namespace quennet
