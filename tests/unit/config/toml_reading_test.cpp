#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "config/toml_mapping.hpp"

namespace quennet {
namespace {

Config parse_ok(const std::string& text) {
    auto config = config_from_toml(text);
    EXPECT_TRUE(config.has_value()) << config.error();
    return config.value_or(Config{});
}

TEST(TomlReading, MinimalFileTakesEveryDefault) {
    const Config config = parse_ok("[broker]\nbase_url = \"https://demo.example\"\n");

    EXPECT_EQ(config.broker.broker_type, BrokerType::dxtrade);
    EXPECT_EQ(config.broker.base_url, "https://demo.example");
    EXPECT_EQ(config.broker.gateway_address, std::nullopt);
    EXPECT_EQ(config.broker.client_id, std::nullopt);
    EXPECT_EQ(config.broker.username, std::nullopt);
    EXPECT_EQ(config.broker.password, std::nullopt);
    EXPECT_EQ(config.account.id, std::nullopt);
    EXPECT_FALSE(config.account.allow_live);
    EXPECT_EQ(config.tui.refresh_ms, 100u);
    EXPECT_EQ(config.tui.debug_log, std::nullopt);
    EXPECT_EQ(config.hotkeys, default_hotkeys());
    ASSERT_EQ(config.hotkeys.size(), 6u);
    EXPECT_EQ(config.theme, std::nullopt);
}

TEST(TomlReading, EveryKeyIsMapped) {
    const Config config = parse_ok(R"(theme = "dark"

[broker]
broker_type = "ibkr"
base_url = "https://x.example/app"
gateway_address = "10.0.0.5:7497"
client_id = 17
username = "alice"
password = "s3cret"

[account]
id = "ACC-1"
allow_live = true

[tui]
refresh_ms = 250
debug_log = "debug.log"

[[hotkeys]]
key = "Alt+9"
action = "limit_sell"
quantity = 3.5
price_offset = -0.25

[[hotkeys]]
key = "Shift+Z"
action = "close_half"
)");

    EXPECT_EQ(config.broker.broker_type, BrokerType::ibkr);
    EXPECT_EQ(config.broker.base_url, "https://x.example/app");
    EXPECT_EQ(config.broker.gateway_address, "10.0.0.5:7497");
    EXPECT_EQ(config.broker.client_id, 17);
    EXPECT_EQ(config.broker.username, "alice");
    EXPECT_EQ(config.broker.password, "s3cret");
    EXPECT_EQ(config.account.id, "ACC-1");
    EXPECT_TRUE(config.account.allow_live);
    EXPECT_EQ(config.tui.refresh_ms, 250u);
    EXPECT_EQ(config.tui.debug_log, "debug.log");
    const std::vector<HotkeyBinding> expected{{"Alt+9", "limit_sell", 3.5, -0.25},
                                              {"Shift+Z", "close_half", std::nullopt, std::nullopt}};
    EXPECT_EQ(config.hotkeys, expected);  // replaces the built-in table, no merging
    EXPECT_EQ(config.theme, "dark");
}

TEST(TomlReading, EmptyHotkeyArrayMeansNoHotkeys) {
    const Config config = parse_ok("hotkeys = []\n[broker]\nbase_url = \"u\"\n");
    EXPECT_TRUE(config.hotkeys.empty());
}

TEST(TomlReading, PresentSectionsWithMissingKeysTakePerKeyDefaults) {
    const Config config = parse_ok("[broker]\nbase_url = \"u\"\n[account]\n[tui]\ndebug_log = \"d\"\n");
    EXPECT_EQ(config.account, AccountConfig{});
    EXPECT_EQ(config.tui.refresh_ms, 100u);
    EXPECT_EQ(config.tui.debug_log, "d");
}

TEST(TomlReading, UnknownKeysAreIgnoredAtEveryLevel) {
    const Config config = parse_ok(R"(extra = 1
[broker]
base_url = "u"
colour = "red"
[broker.nested]
x = 1
[account]
nickname = 3
[tui]
mouse = true
[[hotkeys]]
key = "A"
action = "b"
repeat = 2
[elsewhere]
y = [1, 2]
)");
    EXPECT_EQ(config.broker.base_url, "u");
    ASSERT_EQ(config.hotkeys.size(), 1u);
    EXPECT_EQ(config.hotkeys[0], (HotkeyBinding{"A", "b", std::nullopt, std::nullopt}));
}

TEST(TomlReading, AcceptedEdgeValues) {
    struct Case {
        const char* broker_lines;
        std::optional<std::int32_t> client_id;
    };
    const Case cases[] = {
        {"client_id = -1", -1},
        {"client_id = 2147483647", 2147483647},
        {"client_id = -2147483648", -2147483647 - 1},
        {"client_id = 0x10", 16},
    };
    for (const Case& c : cases) {
        const Config config = parse_ok(std::string("[broker]\nbase_url = \"u\"\n") + c.broker_lines + "\n");
        EXPECT_EQ(config.broker.client_id, c.client_id) << c.broker_lines;
    }

    // An integer is taken where a float is expected.
    const Config config =
        parse_ok("[broker]\nbase_url = \"u\"\n[[hotkeys]]\nkey = \"k\"\naction = \"a\"\nquantity = 3\n");
    EXPECT_EQ(config.hotkeys.at(0).quantity, 3.0);
}

TEST(TomlReading, FailuresNameTheProblemAndWhere) {
    struct Case {
        const char* name;
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"no broker", "[account]\nallow_live = true\n", "missing field `broker` (line 1, column 1)"},
        {"no base_url", "\n[broker]\nbroker_type = \"dxtrade\"\n", "missing field `base_url` (line 2, column 1)"},
        {"no base_url for ibkr", "[broker]\nbroker_type = \"ibkr\"\n", "missing field `base_url` (line 1, column 1)"},
        {"hotkey without key", "[broker]\nbase_url = \"u\"\n[[hotkeys]]\naction = \"a\"\n",
         "missing field `key` (line 3, column 1)"},
        {"hotkey without action", "[broker]\nbase_url = \"u\"\n[[hotkeys]]\nkey = \"k\"\n[[hotkeys]]\nkey = \"j\"\n",
         "missing field `action` (line 3, column 1)"},
        {"inline hotkey without action", "hotkeys = [{ key = \"k\" }]\n[broker]\nbase_url = \"u\"\n",
         "missing field `action` (line 1, column 12)"},
        {"client_id above 32 bits", "[broker]\nbase_url = \"u\"\nclient_id = 2147483648\n",
         "invalid value for `client_id`: 2147483648 is out of range for a signed 32-bit integer (line 3, column 13)"},
        {"client_id below 32 bits", "[broker]\nbase_url = \"u\"\nclient_id = -2147483649\n",
         "invalid value for `client_id`: -2147483649 is out of range for a signed 32-bit integer (line 3, column 13)"},
        {"client_id as text", "[broker]\nbase_url = \"u\"\nclient_id = \"7\"\n",
         "invalid type for `client_id`: expected an integer, found string (line 3, column 13)"},
        {"broker_type upper case", "[broker]\nbroker_type = \"IBKR\"\nbase_url = \"u\"\n",
         "unknown variant `IBKR` for `broker_type`, expected `dxtrade` or `ibkr` (line 2, column 15)"},
        {"broker_type not text", "[broker]\nbroker_type = 1\nbase_url = \"u\"\n",
         "invalid type for `broker_type`: expected `dxtrade` or `ibkr`, found integer (line 2, column 15)"},
        {"base_url not text", "[broker]\nbase_url = 5\n",
         "invalid type for `base_url`: expected a string, found integer (line 2, column 12)"},
        {"broker not a table", "broker = \"dxtrade\"\n",
         "invalid type for `broker`: expected a table, found string (line 1, column 10)"},
        {"allow_live as text", "[broker]\nbase_url = \"u\"\n[account]\nallow_live = \"yes\"\n",
         "invalid type for `allow_live`: expected a boolean, found string (line 4, column 14)"},
        {"negative refresh_ms", "[broker]\nbase_url = \"u\"\n[tui]\nrefresh_ms = -1\n",
         "invalid value for `refresh_ms`: -1 is out of range for an unsigned 64-bit integer (line 4, column 14)"},
        {"fractional refresh_ms", "[broker]\nbase_url = \"u\"\n[tui]\nrefresh_ms = 1.5\n",
         "invalid type for `refresh_ms`: expected an integer, found float (line 4, column 14)"},
        {"hotkeys as a table", "[broker]\nbase_url = \"u\"\n[hotkeys]\nkey = \"k\"\n",
         "invalid type for `hotkeys`: expected an array of tables, found table (line 3, column 1)"},
        {"hotkeys element not a table", "hotkeys = [1]\n[broker]\nbase_url = \"u\"\n",
         "invalid type for `hotkeys`: expected an array of tables, found integer (line 1, column 12)"},
        {"quantity as text", "[broker]\nbase_url = \"u\"\n[[hotkeys]]\nkey = \"k\"\naction = \"a\"\nquantity = \"1\"\n",
         "invalid type for `quantity`: expected a float, found string (line 6, column 12)"},
        {"theme not text", "theme = 1\n[broker]\nbase_url = \"u\"\n",
         "invalid type for `theme`: expected a string, found integer (line 1, column 9)"},
        {"syntax error", "[broker]\nbase_url = \n",
         "Error while parsing key-value pair: expected value, saw '\\n' (line 2, column 12)"},
        {"duplicate key", "[broker]\nbase_url = \"a\"\nbase_url = \"b\"\n",
         "Error while parsing key-value pair: cannot redefine existing string 'base_url' (line 3, column 12)"},
    };
    for (const Case& c : cases) {
        auto config = config_from_toml(c.text);
        ASSERT_FALSE(config.has_value()) << c.name;
        EXPECT_EQ(config.error(), c.error) << c.name;
    }
}

// The shipped example must load, and every key it shows commented out must be a key the reader
// knows with a value of the right type: uncommenting them all yields a fully populated Config.
TEST(TomlReading, ExampleConfigurationLoadsAndDocumentsEveryKey) {
    std::ifstream in(QUENNET_SOURCE_DIR "/config.example.toml");
    ASSERT_TRUE(in) << "config.example.toml missing";
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string example = buffer.str();

    const Config as_shipped = parse_ok(example);
    EXPECT_EQ(as_shipped.broker.broker_type, BrokerType::dxtrade);
    EXPECT_FALSE(as_shipped.broker.base_url.empty());
    EXPECT_EQ(as_shipped.broker.username, std::nullopt);
    EXPECT_EQ(as_shipped.broker.password, std::nullopt);
    EXPECT_EQ(as_shipped.hotkeys, default_hotkeys());

    const std::string uncommented =
        std::regex_replace(example, std::regex(R"((^|\n)# (\[\[hotkeys\]\]|[a-z_]+ = ))"), "$1$2");
    const Config all = parse_ok(uncommented);
    EXPECT_TRUE(all.theme.has_value());
    EXPECT_TRUE(all.broker.gateway_address.has_value());
    EXPECT_TRUE(all.broker.client_id.has_value());
    EXPECT_TRUE(all.broker.username.has_value());
    EXPECT_TRUE(all.broker.password.has_value());
    EXPECT_TRUE(all.account.id.has_value());
    EXPECT_TRUE(all.tui.debug_log.has_value());
    ASSERT_EQ(all.hotkeys.size(), 1u);
    EXPECT_TRUE(all.hotkeys[0].quantity.has_value());
    EXPECT_TRUE(all.hotkeys[0].price_offset.has_value());
}

}  // namespace
}  // namespace quennet
