// A pane's selection follows its row, not its place, as rows come, go and move.

#include "model/selection.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quennet::tui {
namespace {
namespace selection_cases {

std::vector<Row> rows(std::initializer_list<const char*> keys) {
    std::vector<Row> out;
    for (const char* key : keys) out.push_back({key, key});
    return out;
}

std::string selected(const Selection& s) { return s.selected() ? s.selected()->key : "(none)"; }

TEST(Selection, FollowsItsRowWhenRowsMoveAndTakesThePlaceWhenItsRowGoes) {
    struct Step {
        std::vector<Row> rows;
        const char* selected;
        std::optional<std::size_t> index;
    };
    Selection s;
    s.select("AAPL");  // the first symbol of the command line, before any row
    const Step steps[] = {
        {{}, "(none)", std::nullopt},
        {rows({"MSFT", "IBM"}), "(none)", std::nullopt},  // still waited for
        {rows({"MSFT", "AAPL", "IBM"}), "AAPL", 1},
        {rows({"AAPL", "IBM", "MSFT"}), "AAPL", 0},        // sorted anew: it moves with its row
        {rows({"TSLA", "NVDA", "AAPL", "MSFT"}), "AAPL", 2},
        {rows({"TSLA", "NVDA", "MSFT"}), "MSFT", 2},        // gone: the row now at its place
        {rows({"TSLA"}), "TSLA", 0},                        // the list got shorter: the last
        {{}, "(none)", std::nullopt},
        {rows({"TSLA", "AMD"}), "TSLA", 0},                 // back
        {rows({"AMD", "NVDA"}), "AMD", 0},
    };
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(n++);
        s.rows(step.rows);
        EXPECT_EQ(selected(s), step.selected);
        EXPECT_EQ(s.index(), step.index);
    }
}

TEST(Selection, MovesStopAtTheEnds) {
    Selection s;
    s.rows(rows({"A", "B", "C", "D"}));
    EXPECT_EQ(selected(s), "A");
    s.move(-1);
    EXPECT_EQ(selected(s), "A");
    s.move(2);
    EXPECT_EQ(selected(s), "C");
    s.move(10);
    EXPECT_EQ(selected(s), "D");
    s.first();
    EXPECT_EQ(selected(s), "A");
    s.last();
    EXPECT_EQ(selected(s), "D");
    // A wish for a row that never came gives way to a move.
    s.select("Z");
    EXPECT_EQ(selected(s), "(none)");
    s.move(-1);
    EXPECT_EQ(selected(s), "C");
}

}  // namespace selection_cases
}  // namespace
}  // namespace quennet::tui
