#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quennet::tui {

// One row of a pane as the selection knows it: what identifies it (the symbol of a watchlist
// row, a position's code, an order's id) and the symbol it is about.
struct Row {
    std::string key;
    std::string symbol;

    bool operator==(const Row&) const = default;
};

// The selected row of a pane. It follows its row, not its place: when rows come and go or change
// order, the same key stays selected; when its row is gone, the row now at its place is (the
// last when the list got shorter).
class Selection {
public:
    // The pane's rows now, in the order shown.
    void rows(std::vector<Row> rows);

    // Selects the row of `key`; when there is none yet, it is selected once it comes, and until
    // then nothing is (moving selects from the place the selection had).
    void select(std::string_view key);

    // Moves by `delta` rows, stopping at the first and the last.
    void move(long delta);
    void first() { move(-static_cast<long>(rows_.size())); }
    void last() { move(static_cast<long>(rows_.size())); }

    // The selected row; null when the pane is empty.
    [[nodiscard]] const Row* selected() const;
    [[nodiscard]] std::optional<std::size_t> index() const;

private:
    std::vector<Row> rows_;
    std::optional<std::string> key_;  // the row selected, or wished for before it came
    std::size_t place_ = 0;           // its place in rows_ when it is there
    bool wished_ = false;             // key_ was selected before its row came
};

}  // namespace quennet::tui
