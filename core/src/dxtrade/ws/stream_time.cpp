#include "dxtrade/ws/stream_time.hpp"

#include <chrono>

#include <fmt/format.h>

namespace quennet::dxtrade {
namespace {

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

std::string format_stream_time(std::int64_t millis) {
    const std::int64_t seconds = millis / 1000;
    const std::int64_t days = floor_div(seconds, 86400);
    const std::int64_t second_of_day = seconds - days * 86400;
    // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
    const std::int64_t z = days + 719468;
    const std::int64_t era = floor_div(z, 146097);
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    if (year < -262143 || year > 262142) return {};
    if (year >= 0 && year <= 9999) {
        // The common case, written directly: "YYYY-MM-DDTHH:MM:SSZ".
        char text[20];
        auto two = [&text](std::size_t at, std::int64_t v) {
            text[at] = static_cast<char>('0' + v / 10);
            text[at + 1] = static_cast<char>('0' + v % 10);
        };
        two(0, year / 100);
        two(2, year % 100);
        text[4] = '-';
        two(5, month);
        text[7] = '-';
        two(8, day);
        text[10] = 'T';
        two(11, second_of_day / 3600);
        text[13] = ':';
        two(14, second_of_day / 60 % 60);
        text[16] = ':';
        two(17, second_of_day % 60);
        text[19] = 'Z';
        return std::string(text, sizeof text);
    }
    const std::string year_text =
        (year >= 0 && year <= 9999) ? fmt::format("{:04}", year) : fmt::format("{:+05}", year);
    return fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year_text, month, day, second_of_day / 3600,
                       second_of_day / 60 % 60, second_of_day % 60);
}

std::string format_now() {
    const auto now = std::chrono::system_clock::now();
    return format_stream_time(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
}

}  // namespace quennet::dxtrade
