#include "progress.hpp"

namespace quennet::cli {

namespace {
// Erases the cursor's line; the cursor stays where it is.
constexpr std::string_view kEraseLine = "\x1b[2K";
}  // namespace

// The cursor goes back to the line's start after the text, so a line another writer prints
// meanwhile (a warning) covers the step rather than running on after it.
void ProgressLine::show(std::string_view step) {
    if (!enabled_) return;
    out_ << kEraseLine << step << "...\r" << std::flush;
    shown_ = true;
}

void ProgressLine::clear() {
    if (!shown_) return;
    out_ << kEraseLine << std::flush;
    shown_ = false;
}

}  // namespace quennet::cli
