// The JSON form of the records: times as UTC text, absent values as null, numbers at full precision.
#include "records_json.hpp"

#include <gtest/gtest.h>

namespace quennet::cli {
namespace {

template <class Record, class... Context>
std::string record_text(const Record& record, const Context&... context) {
    std::string text;
    JsonWriter json(text);
    write_record(json, record, context...);
    return text;
}

TEST(RecordsJson, TimesAreUtcTextWithMilliseconds) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1765880000123, "2025-12-16T10:13:20.123Z"},
        {951782400000, "2000-02-29T00:00:00.000Z"},
        {-1, "1969-12-31T23:59:59.999Z"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(iso_time(ms), text) << ms;
}

TEST(RecordsJson, AbsentValuesAreNullAndNumbersKeepEveryDigit) {
    Quote quote{.bid = 0.1 + 0.2, .ask = std::nullopt, .last = 1e-7, .time = std::nullopt, .symbol = "X"};
    EXPECT_EQ(record_text(quote, false),
              R"({"symbol":"X","bid":0.30000000000000004,"ask":null,"last":1e-07,"time":null,"delayed":false})");

    Position position;
    position.position_key = PositionKey{.instrument_id = std::nullopt, .position_code = "AMD"};
    position.take_profit = nlohmann::json::parse(R"({"price":2.5,"orderId":7})");
    const auto j = nlohmann::ordered_json::parse(record_text(position));
    EXPECT_EQ(j["position_key"].dump(), R"({"instrument_id":null,"position_code":"AMD"})");
    EXPECT_EQ(j["take_profit"].dump(), R"({"orderId":7,"price":2.5})");
    EXPECT_TRUE(j["uid"].is_null());
    EXPECT_TRUE(j["time"].is_null());
}

}  // namespace
}  // namespace quennet::cli
