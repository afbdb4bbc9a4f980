// The real quennet-cli binary: command line surface, exit statuses, configuration failures.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace quennet {
namespace {

using testing::ProcessOptions;
using testing::ProcessResult;

ProcessResult cli(std::vector<std::string> args, ProcessOptions options = {}) {
    args.insert(args.begin(), QUENNET_CLI_PATH);
    // Keep the user's own configuration and keyring out of reach.
    options.env.emplace("APPDATA", std::nullopt);
    options.env.emplace("XDG_CONFIG_HOME", std::nullopt);
    options.env.emplace("HOME", std::nullopt);
    return testing::run_process(args, options);
}

TEST(CliSurface, HelpAndVersionRequests) {
    struct Case {
        std::vector<std::string> args;
        int status;
        bool on_stdout;
        std::string must_contain;
    };
    const std::vector<Case> cases = {
        {{}, 2, false, "Ostrova Trader CLI"},
        {{"--help"}, 0, true, "Ostrova Trader CLI"},
        {{"-h"}, 0, true, "probe-history"},
        {{"help"}, 0, true, "Connect and show pending orders"},
        {{"help", "status"}, 0, true, "Connect and show account status"},
        {{"status", "--help"}, 0, true, "Connect and show account status"},
        {{"-V"}, 0, true, "0.9.119 (a5539283)"},
        {{"--version"}, 0, true, "0.9.119 (a5539283)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        auto r = cli(c.args);
        EXPECT_EQ(r.exit_status, c.status);
        const std::string& shown = c.on_stdout ? r.out : r.err;
        const std::string& other = c.on_stdout ? r.err : r.out;
        EXPECT_NE(shown.find(c.must_contain), std::string::npos) << shown;
        EXPECT_EQ(other, "");
    }
}

TEST(CliSurface, VersionTextIsExact) {
    EXPECT_EQ(cli({"-V"}).out, "0.9.119 (a5539283)\n");
}

TEST(CliSurface, SubcommandsListedInOrderWithTheirHelp) {
    auto out = cli({"--help"}).out;
    const char* expected[][2] = {
        {"status", "Connect and show account status"},
        {"positions", "Connect and show open positions"},
        {"orders", "Connect and show pending orders"},
        {"accounts", "Show accounts"},
        {"probe-history", "Probe trade journal and trade history endpoints (dumps raw JSON)"},
    };
    size_t at = 0;
    for (const auto& [name, help] : expected) {
        auto pos = out.find(std::string("  ") + name);
        ASSERT_NE(pos, std::string::npos) << name;
        EXPECT_GT(pos, at) << name << " out of order";
        at = pos;
        auto eol = out.find('\n', pos);
        EXPECT_NE(out.substr(pos, eol - pos).find(help), std::string::npos) << name;
    }
    EXPECT_NE(out.find("-c,--config CONFIG"), std::string::npos);
    EXPECT_NE(out.find("Path to config file"), std::string::npos);
}

TEST(CliSurface, HelpForACommandMatchesItsOwnHelpFlag) {
    for (const char* name : {"status", "positions", "orders", "accounts", "probe-history"}) {
        auto via_help = cli({"help", name});
        auto via_flag = cli({name, "--help"});
        EXPECT_EQ(via_help.exit_status, 0);
        EXPECT_EQ(via_help.out, via_flag.out) << name;
    }
}

TEST(CliSurface, UsageErrorsExitTwoWithNothingOnStdout) {
    const std::vector<std::vector<std::string>> cases = {
        {"frob"}, {"status", "extra"}, {"--bogus", "status"}, {"-c"}, {"help", "frob"}, {"-c", "x.toml"},
        {"status", "orders"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        auto r = cli(args);
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err, "");
    }
}

// Help and version text that cannot be written end as a report that cannot be written does;
// a reader that has gone ends them quietly.
TEST(CliSurface, HelpAndVersionToAFullDiskFail) {
    struct Case {
        const char* args;
        const char* redirect;
        int status;
        const char* err;
    };
    const char* full = "Failed to write output: No space left on device\n";
    const Case cases[] = {
        {"--help", ">/dev/full", 1, full},
        {"--version", ">/dev/full", 1, full},
        {"help status", ">/dev/full", 1, full},
        {"quote --help", ">/dev/full", 1, full},
        {"--json -V", ">/dev/full",
         1, "{\"error\":{\"kind\":\"output\",\"message\":\"Failed to write output: No space left on device\"}}\n"},
        {"--help", "| true; exit ${PIPESTATUS[0]}", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.args) + " " + c.redirect);
        ProcessOptions options;
        options.env["CLI"] = QUENNET_CLI_PATH;
        options.env.emplace("APPDATA", std::nullopt);
        options.env.emplace("XDG_CONFIG_HOME", std::nullopt);
        auto r = testing::run_process({"/bin/bash", "-c", std::string("\"$CLI\" ") + c.args + " " + c.redirect}, options);
        EXPECT_EQ(r.exit_status, c.status);
        EXPECT_EQ(r.err, c.err);
    }
}

// An empty symbol to quote is a usage error before anything is read, as an order's is.
TEST(CliSurface, EmptyQuoteSymbolIsAUsageError) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"quote", ""},
                                                  std::vector<std::string>{"quote", "AAPL", " "},
                                                  std::vector<std::string>{"--json", "quote", "", "--watch"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        auto r = cli(args);
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with("error: the symbol is empty\n")) << r.err;
        if (args.front() == "--json") {
            EXPECT_TRUE(r.err.ends_with("{\"error\":{\"kind\":\"usage\",\"message\":\"the symbol is empty\"}}\n"))
                << r.err;
        }
    }
}

TEST(CliConfig, MissingFileIsReportedExactly) {
    testing::TempDir dir;
    const std::string path = (dir.path() / "missing.toml").string();
    auto r = cli({"-c", path, "status"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error loading config: config error: Config file not found: " + path +
                         ". Copy config.example.toml to " + path + "\n");
}

TEST(CliConfig, RelativeMissingPathIsShownAsGiven) {
    testing::TempDir dir;
    ProcessOptions options;
    options.working_dir = dir.path().string();
    auto r = cli({"--config", "missing.toml", "accounts"}, options);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err,
              "Error loading config: config error: Config file not found: missing.toml. Copy config.example.toml "
              "to missing.toml\n");
}

}  // namespace
}  // namespace quennet

namespace quennet {
namespace {

TEST(CliConfig, BrokenFilesFailBeforeConnecting) {
    testing::TempDir dir;
    struct Case {
        const char* text;
        const char* problem;
    };
    const Case cases[] = {
        {"[broker\nbase_url = 1\n", "line 1"},
        {"[broker]\nbroker_type = \"dxtrade\"\n", "missing field `base_url`"},
        {"[account]\nid = \"x\"\n", "missing field `broker`"},
        {"[broker]\nbase_url = \"http://x\"\nbroker_type = \"IBKR\"\n", "IBKR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto path = dir.write("config.toml", c.text).string();
        auto r = cli({"-c", path, "status"});
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, "");
        const std::string prefix = "Error loading config: config error: Failed to parse " + path + ": ";
        EXPECT_TRUE(r.err.starts_with(prefix)) << r.err;
        EXPECT_NE(r.err.find(c.problem), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

TEST(CliConfig, DefaultLocationNeedsAnApplicationDataFolder) {
    auto r = cli({"orders"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "Error loading config: config error: Cannot determine APPDATA directory\n");
}

TEST(CliConfig, DefaultLocationUnderAppData) {
    testing::TempDir dir;
    ProcessOptions options;
    options.env["APPDATA"] = dir.path().string();
    auto r = cli({"status"}, options);
    const std::string path = (dir.path() / "quennet" / "config.toml").string();
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "Error loading config: config error: Config file not found: " + path +
                         ". Copy config.example.toml to " + path + "\n");
}

}  // namespace
}  // namespace quennet
