#pragma once

#include <cstdint>
#include <string>

namespace quennet::dxtrade {

// "%Y-%m-%dT%H:%M:%SZ" in UTC for milliseconds since 1970-01-01 (the sub-second part never
// shows); the empty text outside the years -262143 to +262142.
[[nodiscard]] std::string format_stream_time(std::int64_t millis);
// The current time, formatted the same way.
[[nodiscard]] std::string format_now();

}  // namespace quennet::dxtrade
