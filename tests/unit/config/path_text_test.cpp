// Paths named by UTF-8 text, and the configuration files behind them: the same name on disk, in
// the program's messages and back, whatever characters it holds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_store.hpp"
#include "platform/file_text.hpp"

namespace quennet {
namespace {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with what it holds at the end.
struct Folder {
    fs::path path;
    Folder() {
        static std::atomic<int> count{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        path = fs::temp_directory_path() /
               ("quennet-path-text-" + std::to_string(stamp) + "-" + std::to_string(count++));
        fs::create_directories(path);
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

struct Name {
    std::string_view utf8;
    std::u8string_view expected;
};

// Latin, CJK, a character outside the Basic Multilingual Plane (a UTF-16 surrogate pair), spaces.
constexpr Name kNames[] = {
    {"config.toml", u8"config.toml"},
    {"Zo\xc3\xab.toml", u8"Zoë.toml"},
    {"\xe8\xa8\xad\xe5\xae\x9a \xe2\x82\xac.toml", u8"設定 €.toml"},
    {"\xf0\x9f\x98\x80 x.toml", u8"😀 x.toml"},
};

std::string utf8_of(std::u8string_view text) { return {reinterpret_cast<const char*>(text.data()), text.size()}; }

TEST(PathText, Utf8TextNamesThePathAndComesBackUnchanged) {
    for (const Name& name : kNames) {
        SCOPED_TRACE(std::string(name.utf8));
        const fs::path path = platform::path_from_utf8(name.utf8);
        EXPECT_EQ(path, fs::path(name.expected));
        EXPECT_EQ(platform::display_path(path), name.utf8);
        const fs::path nested = platform::path_from_utf8("Zo\xc3\xab") / path;
        EXPECT_EQ(platform::display_path(nested), "Zo\xc3\xab" + std::string(1, fs::path::preferred_separator) +
                                                      std::string(name.utf8));
    }
}

TEST(PathText, SavedConfigurationHasTheGivenNameOnDiskAndLoadsBack) {
    Folder folder;
    Config config;
    config.broker.base_url = "http://127.0.0.1:9";
    config.account.id = "Zo\xc3\xab-1";
    for (const Name& name : kNames) {
        SCOPED_TRACE(std::string(name.utf8));
        const std::string text = platform::display_path(folder.path / platform::path_from_utf8("sub \xc3\xab")) +
                                 std::string(1, fs::path::preferred_separator) + std::string(name.utf8);
        ASSERT_TRUE(save_config(config, text).has_value());

        std::vector<std::string> listed;
        for (const auto& entry : fs::directory_iterator(folder.path / fs::path(u8"sub ë")))
            listed.push_back(platform::display_path(entry.path().filename()));
        EXPECT_EQ(listed, std::vector<std::string>{utf8_of(name.expected)});

        auto loaded = load_config(platform::path_from_utf8(text));
        ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
        EXPECT_EQ(loaded->broker.base_url, config.broker.base_url);
        EXPECT_EQ(loaded->account.id, config.account.id);
        fs::remove(platform::path_from_utf8(text));
    }
}

TEST(PathText, MissingConfigurationIsNamedInUtf8) {
    Folder folder;
    for (const Name& name : kNames) {
        SCOPED_TRACE(std::string(name.utf8));
        const std::string text = platform::display_path(folder.path) +
                                 std::string(1, fs::path::preferred_separator) + std::string(name.utf8);
        auto loaded = load_config(platform::path_from_utf8(text));
        ASSERT_FALSE(loaded.has_value());
        EXPECT_EQ(loaded.error().display(),
                  "config error: Config file not found: " + text + ". Copy config.example.toml to " + text);
    }
}

}  // namespace
}  // namespace quennet
