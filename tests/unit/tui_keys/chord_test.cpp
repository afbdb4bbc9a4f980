// Chords as the configuration writes them and as the terminal names the keys it reads.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "key_print.hpp"
#include "keys/chord.hpp"

namespace quennet::tui {
namespace {

struct NamedChord {
    Key key;
    std::string name;
};

// Each key with its name: chord_name gives the name, parse_chord reads it back to the key.
const std::vector<NamedChord> kNamedChords = {
    {alt(U'1'), "Alt+1"},
    {alt(U'2'), "Alt+2"},
    {character_key(U'!'), "Shift+!"},
    {character_key(U'@'), "Shift+@"},
    {character_key(U'C'), "Shift+C"},
    {character_key(U'X'), "Shift+X"},
    {character_key(U'x'), "X"},
    {character_key(U'/'), "/"},
    {character_key(U'?'), "Shift+?"},
    {character_key(U'+'), "Shift++"},
    {character_key(U' '), "Space"},
    {character_key(U'é'), "é"},
    {alt(U'€'), "Alt+€"},
    {alt(U'X'), "Alt+Shift+X"},
    {ctrl(U'x'), "Ctrl+X"},
    {ctrl(U' '), "Ctrl+Space"},
    {Key{.character = U'a', .ctrl = true, .alt = true}, "Ctrl+Alt+A"},
    {named_key(NamedKey::F2), "F2"},
    {named_key(NamedKey::F12), "F12"},
    {named_key(NamedKey::Delete), "Del"},
    {named_key(NamedKey::Insert), "Ins"},
    {named_key(NamedKey::PageUp), "PgUp"},
    {named_key(NamedKey::PageDown), "PgDn"},
    {named_key(NamedKey::Escape), "Esc"},
    {named_key(NamedKey::Enter), "Enter"},
    {named_key(NamedKey::Backspace), "Backspace"},
    {named_key(NamedKey::BackTab), "Shift+Tab"},
    {with(NamedKey::Up, true, false, false), "Ctrl+Up"},
    {with(NamedKey::F5, false, false, true), "Shift+F5"},
    {with(NamedKey::Left, true, true, true), "Ctrl+Alt+Shift+Left"},
};

TEST(ChordName, NamesEachKeyAsTheConfigurationWritesIt) {
    for (const auto& [key, name] : kNamedChords) EXPECT_EQ(chord_name(key), name);
}

TEST(ParseChord, ReadsEveryChordNameBackToItsKey) {
    for (const auto& [key, name] : kNamedChords) {
        const auto parsed = parse_chord(name);
        ASSERT_TRUE(parsed.has_value()) << name << ": " << parsed.error();
        EXPECT_EQ(*parsed, key) << name;
    }
}

TEST(ParseChord, AcceptsOtherSpellingsOfTheSameKey) {
    const std::vector<NamedChord> cases = {
        {character_key(U'x'), "x"},
        {character_key(U'X'), "Shift+x"},
        {character_key(U'!'), "!"},
        {character_key(U'+'), "+"},
        {alt(U'1'), "alt+1"},
        {alt(U'x'), "Alt+X"},
        {alt(U'X'), "shift+ALT+x"},
        {ctrl(U'x'), "ctrl+x"},
        {ctrl(U'a'), "Control+A"},
        {named_key(NamedKey::Delete), "Delete"},
        {named_key(NamedKey::Delete), "del"},
        {named_key(NamedKey::PageDown), "PageDown"},
        {named_key(NamedKey::Escape), "Escape"},
        {named_key(NamedKey::Enter), "Return"},
        {named_key(NamedKey::F1), "f1"},
        {named_key(NamedKey::BackTab), "BackTab"},
        {character_key(U'é'), "Shift+é"},
    };
    for (const auto& [key, text] : cases) {
        const auto parsed = parse_chord(text);
        ASSERT_TRUE(parsed.has_value()) << text << ": " << parsed.error();
        EXPECT_EQ(*parsed, key) << text;
    }
}

TEST(ParseChord, SaysWhyAChordCannotBeRead) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "no key given"},
        {"Alt+", "no key after \"Alt+\""},
        {"Alt+Alt+1", "Alt given twice"},
        {"Hyper+X", "unknown key \"Hyper+X\""},
        {"F13", "unknown key \"F13\""},
        {"AB", "unknown key \"AB\""},
        {"\xff", "unknown key \"\xff\""},
        {"Ctrl+1", "Ctrl+1 cannot be read in a terminal: Ctrl goes with a letter, Space or a named key"},
        {"Ctrl+[", "Ctrl+[ cannot be read in a terminal: Ctrl goes with a letter, Space or a named key"},
        {"Ctrl+Shift+A", "Ctrl+Shift+A reads as Ctrl+A in a terminal"},
        {"Ctrl+I", "Ctrl+I reads as Tab in a terminal"},
        {"ctrl+m", "Ctrl+M reads as Enter in a terminal"},
        {"Shift+1", "Shift+1 names no character: write the character it types, e.g. \"Shift+!\""},
        {"\t", "a control character is no key"},
    };
    for (const auto& [text, error] : cases) {
        const auto parsed = parse_chord(text);
        ASSERT_FALSE(parsed.has_value()) << text << " read as " << chord_name(*parsed);
        EXPECT_EQ(parsed.error(), error) << text;
    }
}

}  // namespace
}  // namespace quennet::tui
