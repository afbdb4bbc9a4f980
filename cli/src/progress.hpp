#pragma once

#include <ostream>
#include <string_view>

namespace quennet::cli {

// One line on a terminal saying what the program waits for, rewritten in place at each step and
// erased before anything else is printed. A disabled line writes nothing at all, so output to a
// file or a pipe keeps exactly its bytes.
class ProgressLine {
public:
    ProgressLine(std::ostream& out, bool enabled) : out_(out), enabled_(enabled) {}
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    ~ProgressLine() { clear(); }

    // Shows "{step}..." in place of the previous step.
    void show(std::string_view step);
    // Erases the line, if one is shown.
    void clear();

    [[nodiscard]] bool enabled() const { return enabled_; }

private:
    std::ostream& out_;
    bool enabled_;
    bool shown_ = false;
};

}  // namespace quennet::cli
