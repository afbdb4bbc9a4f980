#include "platform/time_zone.hpp"

#include <date/tz.h>

#include <exception>

namespace quennet::platform {
namespace {

// The machine's own zone; UTC when it cannot be determined. Looked up once.
const date::time_zone* local_zone() {
    static const date::time_zone* const zone = []() -> const date::time_zone* {
        try {
            return date::current_zone();
        } catch (const std::exception&) {
            return date::locate_zone("UTC");
        }
    }();
    return zone;
}

}  // namespace

std::optional<ZonedMidnight> new_york_midnight(std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    try {
        const date::time_zone* new_york = date::locate_zone("America/New_York");
        const date::local_days today = floor<date::days>(new_york->to_local(floor<seconds>(now)));
        const date::local_seconds local_midnight{today};
        if (new_york->get_info(local_midnight).result != date::local_info::unique) return std::nullopt;
        const date::zoned_seconds midnight{new_york, local_midnight};
        return ZonedMidnight{midnight.get_sys_time(), date::format("%Y-%m-%d %H:%M:%S %Z", midnight)};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string local_time_text(std::chrono::system_clock::time_point now) {
    const auto now_ns = std::chrono::floor<std::chrono::nanoseconds>(now);
    try {
        return date::format("%Y-%m-%d %H:%M:%S %Ez", date::zoned_time<std::chrono::nanoseconds>{local_zone(), now_ns});
    } catch (const std::exception&) {
        return date::format("%Y-%m-%d %H:%M:%S +00:00", now_ns);
    }
}

std::chrono::minutes utc_offset(std::chrono::system_clock::time_point at) {
    try {
        return std::chrono::duration_cast<std::chrono::minutes>(
            local_zone()->get_info(std::chrono::floor<std::chrono::seconds>(at)).offset);
    } catch (const std::exception&) {
        return std::chrono::minutes{0};
    }
}

}  // namespace quennet::platform
