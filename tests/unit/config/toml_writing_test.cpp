#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "config/toml_mapping.hpp"

namespace quennet {
namespace {

std::string write_ok(const Config& config) {
    auto text = config_to_toml(config);
    EXPECT_TRUE(text.has_value()) << text.error();
    return text.value_or("");
}

Config read_ok(const std::string& text) {
    auto config = config_from_toml(text);
    EXPECT_TRUE(config.has_value()) << config.error() << "\n" << text;
    return config.value_or(Config{});
}

TEST(TomlWriting, DefaultsWriteEveryTableInOrderAndNoAbsentKey) {
    Config config;
    config.broker.base_url = "https://demo.example";
    EXPECT_EQ(write_ok(config), R"([broker]
broker_type = "dxtrade"
base_url = "https://demo.example"

[account]
allow_live = false

[tui]
refresh_ms = 100

[[hotkeys]]
key = "Shift+!"
action = "limit_buy"
quantity = 1.0

[[hotkeys]]
key = "Shift+@"
action = "limit_buy"
quantity = 2.0

[[hotkeys]]
key = "Alt+1"
action = "limit_sell"
quantity = 1.0
price_offset = 0.05

[[hotkeys]]
key = "Alt+2"
action = "limit_sell"
quantity = 2.0
price_offset = 0.05

[[hotkeys]]
key = "Shift+C"
action = "close_half"

[[hotkeys]]
key = "Shift+X"
action = "close_position"
)");
}

TEST(TomlWriting, EveryPresentKeyInDeclarationOrderAndNeverTheCredentials) {
    Config config;
    config.theme = "dark";
    config.broker = {BrokerType::ibkr, "https://x.example", "127.0.0.1:4002", -5, "alice", "s3cret"};
    config.account = {"ACC-1", true};
    config.tui = {250, "debug.log"};
    config.hotkeys = {{"Alt+9", "limit_sell", std::nullopt, 0.5}};
    EXPECT_EQ(write_ok(config), R"(theme = "dark"

[broker]
broker_type = "ibkr"
base_url = "https://x.example"
gateway_address = "127.0.0.1:4002"
client_id = -5

[account]
id = "ACC-1"
allow_live = true

[tui]
refresh_ms = 250
debug_log = "debug.log"

[[hotkeys]]
key = "Alt+9"
action = "limit_sell"
price_offset = 0.5
)");
}

TEST(TomlWriting, EmptyHotkeyListStaysEmptyAfterReadingBack) {
    Config config;
    config.broker.base_url = "u";
    config.hotkeys.clear();
    config.theme = "t";
    const std::string text = write_ok(config);
    EXPECT_EQ(text.substr(0, 35), "hotkeys = []\ntheme = \"t\"\n\n[broker]\n");
    EXPECT_TRUE(read_ok(text).hotkeys.empty());
}

TEST(TomlWriting, RoundTripKeepsEveryValue) {
    Config config;
    config.theme = "quote\" back\\slash tab\t nl\n cr\r bell\x07 del\x7f ünï€😀";
    config.broker = {BrokerType::ibkr, "https://x.example/a b", "[::1]:4002", std::numeric_limits<std::int32_t>::min(),
                     std::nullopt, std::nullopt};
    config.account = {"", false};
    config.tui = {static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()), ""};
    const double floats[] = {0.1, 1e300, 5e-324, -0.0, 123456789.125, 1e16, -2.5e-7,
                             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    config.hotkeys.clear();
    for (double f : floats) config.hotkeys.push_back({"k", "a", f, -f});

    const Config back = read_ok(write_ok(config));
    EXPECT_EQ(back, config);
    ASSERT_EQ(back.hotkeys.size(), std::size(floats));
    for (std::size_t i = 0; i < std::size(floats); ++i) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*back.hotkeys[i].quantity), std::bit_cast<std::uint64_t>(floats[i]))
            << floats[i];  // -0.0 keeps its sign
    }
}

TEST(TomlWriting, NotANumberStaysNotANumber) {
    Config config;
    config.broker.base_url = "u";
    config.hotkeys = {{"k", "a", std::numeric_limits<double>::quiet_NaN(), std::nullopt}};
    const Config back = read_ok(write_ok(config));
    ASSERT_EQ(back.hotkeys.size(), 1u);
    EXPECT_TRUE(std::isnan(back.hotkeys[0].quantity.value_or(0.0)));
}

TEST(TomlWriting, ValuesTomlCannotHoldFail) {
    Config too_large;
    too_large.broker.base_url = "u";
    too_large.tui.refresh_ms = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
    auto text = config_to_toml(too_large);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error(),
              "`refresh_ms` = 9223372036854775808 is out of range for a TOML integer (largest 9223372036854775807)");

    Config not_utf8;
    not_utf8.broker.base_url = "http://\xff";
    text = config_to_toml(not_utf8);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error(), "`base_url` is not valid UTF-8 text");
}

}  // namespace
}  // namespace quennet
