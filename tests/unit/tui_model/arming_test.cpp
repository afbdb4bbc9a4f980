// SAFE and ARMED: scripts of keys on paper and live accounts, each with the state and the line
// it leaves.

#include "model/arming.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "keys/chord.hpp"

namespace quennet::tui {
namespace {
namespace arming_cases {

using S = Arming::State;

struct Step {
    const char* chord;
    S state;
    std::string message;
};

struct Case {
    const char* name;
    ArmingAccount account;
    std::vector<Step> steps;
};

const ArmingAccount kPaper{.id = "D1234567", .live = false};
const ArmingAccount kLive{.id = "U7654321", .live = true, .live_switch = true, .allow_live = true};
const std::string kSafe = "SAFE: a hotkey fills a ticket";
const std::string kPaperArmed = "ARMED: a hotkey sends at once to D1234567";
const std::string kPaperAsk = "Arm paper account D1234567? Hotkeys will send at once. Type y to arm";
const std::string kLiveAsk =
    "Arm LIVE account U7654321? Hotkeys will send at once. Type the last 4 characters of its id to arm";
const std::string kLiveArmed = "ARMED: a hotkey sends at once to LIVE account U7654321";

TEST(Arming, F2ArmsAfterTheConfirmationAndF2OrEscTwiceDisarms) {
    ArmingAccount no_switch = kLive;
    no_switch.live_switch = false;
    ArmingAccount no_allow = kLive;
    no_allow.allow_live = false;
    ArmingAccount neither = no_switch;
    neither.allow_live = false;
    ArmingAccount short_id{.id = "U12", .live = true, .live_switch = true, .allow_live = true};
    const Case cases[] = {
        {"paper: y arms, F2 disarms", kPaper,
         {{"F2", S::Confirming, kPaperAsk}, {"y", S::Armed, kPaperArmed}, {"F2", S::Safe, kSafe}}},
        {"paper: Y with Caps Lock arms too", kPaper, {{"F2", S::Confirming, kPaperAsk}, {"Y", S::Armed, kPaperArmed}}},
        {"paper: any other key keeps it SAFE", kPaper,
         {{"F2", S::Confirming, kPaperAsk}, {"n", S::Safe, "Not armed"}, {"y", S::Safe, ""}}},
        {"paper: Alt+y is not y", kPaper, {{"F2", S::Confirming, kPaperAsk}, {"Alt+y", S::Safe, "Not armed"}}},
        {"paper: Esc cancels the confirmation", kPaper, {{"F2", S::Confirming, kPaperAsk}, {"Esc", S::Safe, "Not armed"}}},
        {"Esc twice in a row disarms", kPaper,
         {{"F2", S::Confirming, kPaperAsk},
          {"y", S::Armed, kPaperArmed},
          {"Esc", S::Armed, "Esc again disarms"},
          {"Esc", S::Safe, kSafe}}},
        {"a key between two Esc keeps it armed", kPaper,
         {{"F2", S::Confirming, kPaperAsk},
          {"y", S::Armed, kPaperArmed},
          {"Esc", S::Armed, "Esc again disarms"},
          {"Up", S::Armed, ""},
          {"Esc", S::Armed, "Esc again disarms"},
          {"Esc", S::Safe, kSafe}}},
        {"SAFE, Esc does nothing", kPaper, {{"Esc", S::Safe, ""}, {"Esc", S::Safe, ""}}},
        {"live: the last four characters arm", kLive,
         {{"F2", S::Confirming, kLiveAsk},
          {"4", S::Confirming, ""},
          {"3", S::Confirming, ""},
          {"2", S::Confirming, ""},
          {"1", S::Armed, kLiveArmed}}},
        {"live: Backspace corrects a typo", kLive,
         {{"F2", S::Confirming, kLiveAsk},
          {"4", S::Confirming, ""},
          {"4", S::Confirming, ""},
          {"Backspace", S::Confirming, ""},
          {"3", S::Confirming, ""},
          {"2", S::Confirming, ""},
          {"1", S::Armed, kLiveArmed}}},
        {"live: y is not enough", kLive, {{"F2", S::Confirming, kLiveAsk}, {"y", S::Confirming, ""}}},
        {"live: four wrong characters keep it SAFE", kLive,
         {{"F2", S::Confirming, kLiveAsk},
          {"4", S::Confirming, ""},
          {"3", S::Confirming, ""},
          {"2", S::Confirming, ""},
          {"2", S::Safe, "Not armed: \"4322\" is not the end of U7654321"}}},
        {"live: Enter before the fourth keeps it SAFE", kLive,
         {{"F2", S::Confirming, kLiveAsk}, {"4", S::Confirming, ""}, {"Enter", S::Safe, "Not armed"}}},
        {"live: an id of three characters is typed whole, a letter in either case", short_id,
         {{"F2", S::Confirming,
           "Arm LIVE account U12? Hotkeys will send at once. Type the last 3 characters of its id to arm"},
          {"U", S::Confirming, ""},
          {"1", S::Confirming, ""},
          {"2", S::Armed, "ARMED: a hotkey sends at once to LIVE account U12"}}},
        {"live without --live", no_switch,
         {{"F2", S::Safe,
           "Not armed: U7654321 is a live account: arming it needs --live as well as allow_live, and --live is "
           "not set"},
          {"1", S::Safe, ""}}},
        {"live without allow_live", no_allow,
         {{"F2", S::Safe,
           "Not armed: U7654321 is a live account: arming it needs --live as well as allow_live, and allow_live "
           "is not set"}}},
        {"live with neither", neither,
         {{"F2", S::Safe,
           "Not armed: U7654321 is a live account: arming it needs --live as well as allow_live, and --live and "
           "allow_live are not set"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Arming arming(c.account);
        EXPECT_EQ(arming.state(), S::Safe);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.chord);
            const auto key = parse_chord(step.chord);
            ASSERT_TRUE(key.has_value()) << key.error();
            EXPECT_EQ(arming.key(*key).message, step.message);
            EXPECT_EQ(arming.state(), step.state);
        }
    }
}

TEST(Arming, AnEscThatDroppedSomethingElseDoesNotCountTowardDisarming) {
    Arming arming(kPaper);
    (void)arming.key(named_key(NamedKey::F2));
    (void)arming.key(character_key(U'y'));
    const Key esc = named_key(NamedKey::Escape);
    EXPECT_EQ(arming.key(esc, true), Arming::Reply{});
    EXPECT_EQ(arming.key(esc).message, "Esc again disarms");
    EXPECT_TRUE(arming.armed());
    EXPECT_EQ(arming.key(esc).message, kSafe);
    EXPECT_FALSE(arming.armed());
}

}  // namespace arming_cases
}  // namespace
}  // namespace quennet::tui
