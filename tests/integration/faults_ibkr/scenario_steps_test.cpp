// The JSON form of the simulator's per-step faults.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tws_scenario.hpp"

namespace quennet::faults {
namespace {

TEST(TwsScenarioSteps, ReadFromJson) {
    auto scenario = sim::TwsScenario::from_json(nlohmann::json::parse(R"({"faults": {"steps": [
        {"message_id": 17, "action": "reset", "times": 2},
        {"message_id": 61, "action": "close", "after_messages": 3},
        {"message_id": 62, "action": "error", "code": 322, "text": "too many", "id": 9},
        {"message_id": 0, "action": "garbage", "text": "x|y"},
        {"message_id": 92}
    ]}})"));
    ASSERT_TRUE(scenario.has_value()) << scenario.error();
    const auto& steps = scenario->faults.steps;
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(steps[0].message_id, 17);
    EXPECT_EQ(steps[0].action, sim::TwsStepAction::Reset);
    EXPECT_EQ(steps[0].times, 2);
    EXPECT_EQ(steps[1].action, sim::TwsStepAction::Close);
    EXPECT_EQ(steps[1].after_messages, 3);
    EXPECT_EQ(steps[1].times, 0);
    EXPECT_EQ(steps[2].action, sim::TwsStepAction::Error);
    EXPECT_EQ(steps[2].code, 322);
    EXPECT_EQ(steps[2].text, "too many");
    EXPECT_EQ(steps[2].id, 9);
    EXPECT_EQ(steps[3].action, sim::TwsStepAction::Garbage);
    EXPECT_EQ(steps[3].text, "x|y");
    EXPECT_FALSE(steps[3].id.has_value());
    // Without an action, a step resets.
    EXPECT_EQ(steps[4].action, sim::TwsStepAction::Reset);

    auto unknown = sim::TwsScenario::from_json(
        nlohmann::json::parse(R"({"faults": {"steps": [{"message_id": 17, "action": "explode"}]}})"));
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error(), "bad TWS scenario: unknown step fault action 'explode'");
}

}  // namespace
}  // namespace quennet::faults
