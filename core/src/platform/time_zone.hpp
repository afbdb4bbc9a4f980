#pragma once

// Time zones as the operating system knows them: the tz database on Linux (the date library), the
// Windows time-zone data on Windows.

#include <chrono>
#include <optional>
#include <string>

namespace quennet::platform {

struct ZonedMidnight {
    std::chrono::sys_seconds instant;
    std::string text;  // e.g. "2025-03-14 00:00:00 EDT"
};

// Midnight at the start of the New York date of `now`; nothing when the zone's data is missing or
// that midnight is not a single instant.
[[nodiscard]] std::optional<ZonedMidnight> new_york_midnight(std::chrono::system_clock::time_point now);

// `now` in this machine's own zone, e.g. "2025-03-14 09:31:05.123456700 -04:00"; in UTC when the
// zone cannot be determined.
[[nodiscard]] std::string local_time_text(std::chrono::system_clock::time_point now);

// How far this machine's own zone is ahead of UTC at `at` (negative west of Greenwich); zero when
// the zone cannot be determined.
[[nodiscard]] std::chrono::minutes utc_offset(std::chrono::system_clock::time_point at);

}  // namespace quennet::platform
