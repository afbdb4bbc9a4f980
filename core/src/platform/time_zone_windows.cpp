#include "platform/time_zone.hpp"

#include <fmt/format.h>

#include <cstdint>

#include "platform/windows_api.hpp"

namespace quennet::platform {
namespace {

using namespace std::chrono;

// FILETIME counts 100 ns from 1601-01-01; the system clock from 1970-01-01.
constexpr std::int64_t kFileTimeAt1970 = 116444736000000000LL;

SYSTEMTIME to_system_time(system_clock::time_point t) {
    const std::int64_t ticks = duration_cast<duration<std::int64_t, std::ratio<1, 10'000'000>>>(
                                   floor<milliseconds>(t).time_since_epoch()).count() + kFileTimeAt1970;
    FILETIME ft{static_cast<DWORD>(ticks & 0xffffffff), static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32)};
    SYSTEMTIME st{};
    FileTimeToSystemTime(&ft, &st);
    return st;
}

sys_seconds to_sys_seconds(const SYSTEMTIME& st) {
    const sys_days day{year{st.wYear} / month{st.wMonth} / std::chrono::day{st.wDay}};
    return day + hours{st.wHour} + minutes{st.wMinute} + seconds{st.wSecond};
}

// The zone named `key` ("Eastern Standard Time") in the system's time-zone data.
std::optional<DYNAMIC_TIME_ZONE_INFORMATION> find_zone(const wchar_t* key) {
    DYNAMIC_TIME_ZONE_INFORMATION zone{};
    for (DWORD i = 0; EnumDynamicTimeZoneInformation(i, &zone) == ERROR_SUCCESS; ++i) {
        if (std::wstring_view(zone.TimeZoneKeyName) == key) return zone;
    }
    return std::nullopt;
}

// The zone's rules for `year` (a zone's rules may change from one year to the next).
std::optional<TIME_ZONE_INFORMATION> rules_for(const DYNAMIC_TIME_ZONE_INFORMATION& zone, WORD year) {
    TIME_ZONE_INFORMATION rules{};
    if (!GetTimeZoneInformationForYear(year, const_cast<DYNAMIC_TIME_ZONE_INFORMATION*>(&zone), &rules)) {
        return std::nullopt;
    }
    return rules;
}

// Wall time in `zone` at the UTC instant `utc`, with the zone's offset from UTC then.
std::optional<std::pair<minutes, SYSTEMTIME>> local_at(const DYNAMIC_TIME_ZONE_INFORMATION& zone,
                                                         const SYSTEMTIME& utc) {
    SYSTEMTIME local{};
    auto rules = rules_for(zone, utc.wYear);
    if (!rules || !SystemTimeToTzSpecificLocalTime(&*rules, &utc, &local)) return std::nullopt;
    if (local.wYear != utc.wYear) {  // around New Year: the local year's rules
        rules = rules_for(zone, local.wYear);
        if (!rules || !SystemTimeToTzSpecificLocalTime(&*rules, &utc, &local)) return std::nullopt;
    }
    return std::pair{duration_cast<minutes>(to_sys_seconds(local) - to_sys_seconds(utc)), local};
}

std::string offset_text(minutes offset) {
    const char sign = offset < minutes{0} ? '-' : '+';
    const auto total = offset < minutes{0} ? -offset.count() : offset.count();
    return fmt::format("{}{:02}:{:02}", sign, total / 60, total % 60);
}

}  // namespace

std::optional<ZonedMidnight> new_york_midnight(system_clock::time_point now) {
    const auto new_york = find_zone(L"Eastern Standard Time");
    if (!new_york) return std::nullopt;
    const auto local_now = local_at(*new_york, to_system_time(now));
    if (!local_now) return std::nullopt;

    SYSTEMTIME midnight_local = local_now->second;
    midnight_local.wHour = midnight_local.wMinute = midnight_local.wSecond = midnight_local.wMilliseconds = 0;
    SYSTEMTIME midnight_utc{};
    const auto rules = rules_for(*new_york, midnight_local.wYear);
    if (!rules || !TzSpecificLocalTimeToSystemTime(&*rules, &midnight_local, &midnight_utc)) return std::nullopt;
    const sys_seconds instant = to_sys_seconds(midnight_utc);

    // The round trip must come back to that midnight: otherwise it is not a single instant.
    const auto back = local_at(*new_york, midnight_utc);
    if (!back || to_sys_seconds(back->second) != to_sys_seconds(midnight_local)) return std::nullopt;

    // The abbreviations the tz database gives New York.
    const minutes standard{-(rules->Bias + rules->StandardBias)};
    const char* abbreviation = back->first == standard ? "EST" : "EDT";
    return ZonedMidnight{instant, fmt::format("{:04}-{:02}-{:02} 00:00:00 {}", midnight_local.wYear,
                                              midnight_local.wMonth, midnight_local.wDay, abbreviation)};
}

std::string local_time_text(system_clock::time_point now) {
    const auto now_ns = floor<nanoseconds>(now);
    // The machine's own zone (nullptr: the zone in effect); UTC when that fails.
    minutes offset{0};
    const SYSTEMTIME utc = to_system_time(now);
    SYSTEMTIME local{};
    if (SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
        offset = duration_cast<minutes>(to_sys_seconds(local) - to_sys_seconds(utc));
    }
    const auto local_ns = now_ns + offset;
    const auto day = floor<days>(local_ns);
    const year_month_day ymd{day};
    const hh_mm_ss<nanoseconds> time{local_ns - day};
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:09} {}", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), time.hours().count(),
                       time.minutes().count(), time.seconds().count(), time.subseconds().count(),
                       offset_text(offset));
}

minutes utc_offset(system_clock::time_point at) {
    const SYSTEMTIME utc = to_system_time(at);
    SYSTEMTIME local{};
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return minutes{0};
    return duration_cast<minutes>(to_sys_seconds(local) - to_sys_seconds(utc));
}

}  // namespace quennet::platform
