#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_store.hpp"
#include "config/toml_mapping.hpp"
#include "platform/credential_store.hpp"
#include "support/credential_cases.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/text_file.hpp"

namespace quennet {
namespace {

namespace fs = std::filesystem;
using quennet::testing::TempDir;

using quennet::testing::read_text;

fs::perms mode_of(const fs::path& path) { return fs::status(path).permissions(); }

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void clear_credentials() {
    ASSERT_TRUE(platform::delete_credential("username").has_value());
    ASSERT_TRUE(platform::delete_credential("password").has_value());
}

// ---- load failures ----

TEST(LoadConfig, FailuresCarryTheirTexts) {
    TempDir dir;
    const fs::path missing = dir.path() / "missing.toml";
    const fs::path folder = dir.path() / "folder.toml";
    fs::create_directory(folder);
    const fs::path latin1 = dir.write("latin1.toml", "[broker]\nbase_url = \"caf\xe9\"\n");
    const fs::path no_url = dir.write("no_url.toml", "[broker]\nbroker_type = \"ibkr\"\n");
    const fs::path dangling = dir.path() / "dangling.toml";
    fs::create_symlink(dir.path() / "nowhere.toml", dangling);

    struct Case {
        fs::path path;
        std::string text;
    };
    const Case cases[] = {
        {missing, "Config file not found: " + missing.string() + ". Copy config.example.toml to " + missing.string()},
        {dangling,
         "Config file not found: " + dangling.string() + ". Copy config.example.toml to " + dangling.string()},
        {folder, "Failed to read " + folder.string() + ": Is a directory"},
        {latin1, "Failed to read " + latin1.string() + ": stream did not contain valid UTF-8"},
        {no_url, "Failed to parse " + no_url.string() + ": missing field `base_url` (line 1, column 1)"},
    };
    for (const Case& c : cases) {
        auto loaded = load_config(c.path);
        ASSERT_FALSE(loaded.has_value()) << c.path;
        EXPECT_EQ(loaded.error(), CoreError::config(c.text));
    }
}

// ---- credential migration (real Secret Service) ----

class Migration : public ::testing::Test {
protected:
    void SetUp() override { clear_credentials(); }
    void TearDown() override { clear_credentials(); }
    TempDir dir;
};

TEST_F(Migration, BothCredentialsMoveToTheStoreAndOutOfTheFile) {
    // Values in the file win over values stored earlier.
    ASSERT_TRUE(platform::store_credential("username", "old-user").has_value());
    ASSERT_TRUE(platform::store_credential("password", "old-pass").has_value());
    const fs::path file = dir.write("config.toml", R"(# a comment that goes away
unknown_root = 1

[broker]
base_url = "https://dx.example"
username = "alice"
password = "pässwörd \"quoted\""
unknown_broker_key = "x"

[tui]
refresh_ms = 50
[[hotkeys]]
key = "Alt+1"
action = "limit_sell"
mystery = true
)");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    auto loaded = load_config(file);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
    EXPECT_EQ(loaded->broker.username, std::nullopt);
    EXPECT_EQ(loaded->broker.password, std::nullopt);

    auto credentials = read_credentials();
    ASSERT_TRUE(credentials.has_value()) << credentials.error().display();
    EXPECT_EQ(credentials->username, "alice");
    EXPECT_EQ(credentials->password, "pässwörd \"quoted\"");

    // Rewritten without the credentials, without unknown keys and without absent optional keys.
    EXPECT_EQ(read_text(file), testing::kMigratedConfigText);
    EXPECT_EQ(mode_of(file), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"config.toml"});

    // The next load finds nothing to migrate and gives the same configuration.
    auto again = load_config(file);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *loaded);
}

TEST_F(Migration, IncompleteCredentialsAreDroppedWithoutStoringOrRewriting) {
    const char* cases[] = {
        "username = \"alice\"\n",
        "password = \"secret\"\n",
        "username = \"\"\npassword = \"secret\"\n",
        "username = \"alice\"\npassword = \"\"\n",
    };
    for (const char* lines : cases) {
        const std::string text = std::string("[broker]\nbase_url = \"u\"\nextra = 1\n") + lines;
        const fs::path file = dir.write("config.toml", text);

        auto loaded = load_config(file);
        ASSERT_TRUE(loaded.has_value()) << lines;
        EXPECT_EQ(loaded->broker.username, std::nullopt) << lines;
        EXPECT_EQ(loaded->broker.password, std::nullopt) << lines;
        EXPECT_EQ(read_text(file), text) << lines;
        EXPECT_FALSE(platform::read_credential("username").has_value()) << lines;
        EXPECT_FALSE(platform::read_credential("password").has_value()) << lines;
    }
}

// A session bus address that leads nowhere makes every store operation fail for real.
TEST_F(Migration, StoreFailureLeavesTheFileUntouchedAndLoadingSucceeds) {
    const std::string text = "[broker]\nbase_url = \"u\"\nusername = \"alice\"\npassword = \"secret\"\n";
    const fs::path file = dir.write("config.toml", text);
    quennet::testing::ProcessOptions no_bus;
    no_bus.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (dir.path() / "no-bus").string();

    const auto store = quennet::testing::run_process({QUENNET_KEYRING_CHILD, "store", "username", "x"}, no_bus);
    ASSERT_EQ(store.exit_status, 1) << store.err;
    EXPECT_NE(store.err, "\n");  // the store's own text, e.g. "Could not connect: No such file or directory"

    const auto load = quennet::testing::run_process({QUENNET_KEYRING_CHILD, "load", file.string()}, no_bus);
    EXPECT_EQ(load.exit_status, 0) << load.err;
    EXPECT_EQ(load.out, "loaded without credentials\n");
    EXPECT_EQ(read_text(file), text);
    EXPECT_FALSE(platform::read_credential("username").has_value());

    // With the store reachable again, the next load migrates.
    const auto retry = quennet::testing::run_process({QUENNET_KEYRING_CHILD, "load", file.string()});
    EXPECT_EQ(retry.exit_status, 0) << retry.err;
    EXPECT_EQ(read_text(file).find("username"), std::string::npos);
    EXPECT_EQ(platform::read_credential("password").value_or("<none>"), "secret");
}

// ---- saving ----

Config sample() {
    Config config;
    config.broker.base_url = "https://dx.example";
    config.hotkeys.resize(1);
    return config;
}

TEST(SaveConfig, NewFileInNewFoldersIsPrivateToItsOwner) {
    TempDir dir;
    const fs::path file = dir.path() / "a" / "b" / "config.toml";
    ASSERT_TRUE(save_config(sample(), file.string()).has_value());
    EXPECT_EQ(read_text(file), config_to_toml(sample()).value());
    EXPECT_EQ(mode_of(file), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"config.toml"});
}

TEST(SaveConfig, ReplacingKeepsPermissionsAndSymbolicLinks) {
    TempDir dir;
    const fs::path real = dir.write("real.toml", "old contents\n");
    fs::permissions(real, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    const fs::path link = dir.path() / "config.toml";
    fs::create_symlink(real, link);

    ASSERT_TRUE(save_config(sample(), link.string()).has_value());
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(read_text(real), config_to_toml(sample()).value());
    EXPECT_EQ(mode_of(real), fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"config.toml", "real.toml"}));
}

TEST(SaveConfig, FailuresLeaveTheOldFileAndNoLitter) {
    TempDir dir;
    const fs::path blocker = dir.write("blocker", "a file, not a folder\n");
    const fs::path existing = dir.write("existing.toml", "keep me\n");
    const fs::path folder = dir.path() / "folder.toml";
    fs::create_directory(folder);
    Config unwritable = sample();
    unwritable.tui.refresh_ms = 18446744073709551615u;

    struct Case {
        Config config;
        fs::path path;
        std::string text;
    };
    const Case cases[] = {
        {sample(), blocker / "config.toml",
         "Failed to create config directory " + blocker.string() + ": Not a directory"},
        {unwritable, existing,
         "Failed to serialize config: `refresh_ms` = 18446744073709551615 is out of range for a TOML integer "
         "(largest 9223372036854775807)"},
        {sample(), folder, "Failed to write " + folder.string() + ": Is a directory"},
    };
    for (const Case& c : cases) {
        auto saved = save_config(c.config, c.path.string());
        ASSERT_FALSE(saved.has_value()) << c.path;
        EXPECT_EQ(saved.error(), CoreError::config(c.text));
    }
    EXPECT_EQ(read_text(existing), "keep me\n");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"blocker", "existing.toml", "folder.toml"}));
    EXPECT_TRUE(fs::is_empty(folder));
}

}  // namespace
}  // namespace quennet
