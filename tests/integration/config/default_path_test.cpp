#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "config/config_store.hpp"
#include "config/toml_mapping.hpp"
#include "support/temp_dir.hpp"

namespace quennet {
namespace {

namespace fs = std::filesystem;

// Sets or removes environment variables for one test and puts the old values back afterwards.
class ScopedEnv {
public:
    explicit ScopedEnv(const std::map<std::string, std::optional<std::string>>& vars) {
        for (const auto& [name, value] : vars) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            apply(name, value);
        }
    }
    ~ScopedEnv() {
        for (const auto& [name, value] : saved_) apply(name, value);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    static void apply(const std::string& name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(DefaultConfigPath, FollowsTheApplicationDataFolderRule) {
    struct Case {
        std::optional<std::string> appdata, xdg, home;
        std::optional<std::string> expected;  // nullopt: no folder can be determined
    };
    const Case cases[] = {
        {"/a", "/x", "/h", "/a/quennet/config.toml"},
        {std::nullopt, "/x", "/h", "/x/quennet/config.toml"},
        {"", "/x", "/h", "/x/quennet/config.toml"},  // set but empty counts as unset
        {std::nullopt, std::nullopt, "/h", "/h/.config/quennet/config.toml"},
        {std::nullopt, "", "/h", "/h/.config/quennet/config.toml"},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"", "", "", std::nullopt},
    };
    for (const Case& c : cases) {
        ScopedEnv env({{"APPDATA", c.appdata}, {"XDG_CONFIG_HOME", c.xdg}, {"HOME", c.home}});
        auto path = default_config_path();
        const std::string label = ::testing::PrintToString(c.appdata) + " " + ::testing::PrintToString(c.xdg) + " " +
                                  ::testing::PrintToString(c.home);
        if (c.expected) {
            ASSERT_TRUE(path.has_value()) << label << ": " << path.error().display();
            EXPECT_EQ(path->string(), *c.expected) << label;
        } else {
            ASSERT_FALSE(path.has_value()) << label;
            EXPECT_EQ(path.error(), CoreError::config("Cannot determine APPDATA directory")) << label;
        }
    }
}

TEST(DefaultConfigPath, LoadAndSaveWithoutAPathFailWhenNoFolderIsKnown) {
    ScopedEnv env({{"APPDATA", std::nullopt}, {"XDG_CONFIG_HOME", std::nullopt}, {"HOME", std::nullopt}});
    auto loaded = load_config(std::nullopt);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().display(), "config error: Cannot determine APPDATA directory");

    auto saved = save_config(Config{}, "");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().display(), "config error: Cannot determine APPDATA directory");
}

TEST(DefaultConfigPath, SaveAndLoadWithoutAPathUseTheDefaultFile) {
    quennet::testing::TempDir dir;
    ScopedEnv env({{"APPDATA", dir.path().string()}});
    Config config;
    config.broker.base_url = "https://default.example";
    config.theme = "light";

    ASSERT_TRUE(save_config(config, "").has_value());  // creates <APPDATA>/quennet/
    const fs::path file = dir.path() / "quennet" / "config.toml";
    ASSERT_TRUE(fs::is_regular_file(file));

    auto loaded = load_config(std::nullopt);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
    EXPECT_EQ(*loaded, config);
}

}  // namespace
}  // namespace quennet
