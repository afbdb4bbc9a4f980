#include "model/selection.hpp"

#include <algorithm>

namespace quennet::tui {

void Selection::rows(std::vector<Row> rows) {
    rows_ = std::move(rows);
    if (rows_.empty()) {
        place_ = 0;
        return;
    }
    place_ = std::min(place_, rows_.size() - 1);
    if (key_) {
        const auto found = std::ranges::find(rows_, *key_, &Row::key);
        if (found != rows_.end()) {
            place_ = static_cast<std::size_t>(found - rows_.begin());
            wished_ = false;
            return;
        }
        if (wished_) return;
    }
    key_ = rows_[place_].key;
}

void Selection::select(std::string_view key) {
    key_ = std::string(key);
    const auto found = std::ranges::find(rows_, key, &Row::key);
    wished_ = found == rows_.end();
    if (!wished_) place_ = static_cast<std::size_t>(found - rows_.begin());
}

void Selection::move(long delta) {
    if (rows_.empty()) return;
    const long last = static_cast<long>(rows_.size()) - 1;
    wished_ = false;
    place_ = static_cast<std::size_t>(std::clamp(static_cast<long>(place_) + delta, 0L, last));
    key_ = rows_[place_].key;
}

const Row* Selection::selected() const {
    if (rows_.empty() || !key_ || rows_[place_].key != *key_) return nullptr;
    return &rows_[place_];
}

std::optional<std::size_t> Selection::index() const {
    if (!selected()) return std::nullopt;
    return place_;
}

}  // namespace quennet::tui
