// quennet-cli status|positions|orders --watch against the DXtrade simulator: the report redrawn in
// place on a terminal and appended after time stamps when redirected, Ctrl+C ending it at once
// with status 0, a lost stream with status 1; and the connect's progress line, shown on a
// terminal and absent when standard error is redirected.
#include <signal.h>

#include <chrono>
#include <regex>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_child.hpp"
#include "platform/credential_store.hpp"
#include "support/credential_entries.hpp"
#include "support/dxtrade_harness.hpp"
#include "support/temp_dir.hpp"
#include "support/time_scale.hpp"

namespace quennet {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::CliChild;

sim::DxScenario scenario() {
    sim::DxScenario s;
    s.username = "watch.user";
    s.password = "watch-pw-3";
    s.accounts = json::parse(R"([{"id": 2001, "accountCode": "P-2001", "paperMoney": true, "currency": "USD"}])");
    s.current_account = "2001";
    s.metrics["2001"] = json{{"equity", 1000.0}};
    s.positions["2001"] = json::parse(R"([{"positionKey":{"instrumentId":1,"positionCode":"AAPL"},"quantity":10,"symbol":"AAPL"}])");
    s.instruments = json::parse(R"([{"id":1,"symbol":"AAPL"},{"id":2,"symbol":"MSFT"}])");
    s.user_settings = json{{"DEFAULT_ORDER_ROUTE_2001 STOCK", "SMART"}};
    return s;
}

// Connecting waits about seven seconds with the product's waits; room for two busy cores.
constexpr auto kConnected = 30s;

class CliWatch : public testing::CredentialEntriesTest {
protected:
    CliWatch() : CredentialEntriesTest("watch.user") {}
    void SetUp() override {
        CredentialEntriesTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(platform::store_credential("password", "watch-pw-3").has_value());
        sim_ = testing::start_dxtrade_sim(scenario());
        ASSERT_TRUE(sim_);
        config_ = dir_.write("config.toml", testing::config_text({.base_url = sim_->base_url()})).string();
    }

    std::unique_ptr<CliChild> start(const std::string& command, CliChild::Output output, bool watch = true) {
        std::vector<std::string> args = {QUENNET_CLI_PATH, "-c", config_, command};
        if (watch) args.emplace_back("--watch");
        return std::make_unique<CliChild>(args, output);
    }

    // Sends Ctrl+C; the program must end with status 0 within a second.
    static void interrupt(CliChild& cli) {
        cli.signal(SIGINT);
        const auto sent = std::chrono::steady_clock::now();
        auto status = cli.wait_exit(testing::scaled(5s));
        ASSERT_TRUE(status) << "still running after Ctrl+C";
        EXPECT_EQ(*status, 0);
        EXPECT_LE(std::chrono::steady_clock::now() - sent, testing::scaled(1s));
    }

    testing::TempDir dir_;
    std::unique_ptr<sim::DxTradeSim> sim_;
    std::string config_;
};

TEST_F(CliWatch, OnATerminalTheReportIsRedrawnInPlaceAfterTheProgressLine) {
    auto cli = start("status", CliChild::Output::Terminal);
    ASSERT_TRUE(cli->wait_for_text("Orders:    0", kConnected)) << cli->out();
    // The steps of the connect, each rewriting the line, the line erased before the report.
    const std::string shown = cli->out();
    for (const char* step : {"\x1b[2KLogging in...\r", "\x1b[2KOpening the stream and waiting for the account data...\r",
                             "\x1b[2KSwitching account...\r", "\x1b[2KReading the account's updates...\r"})
        EXPECT_NE(shown.find(step), std::string::npos) << step;
    const auto report = shown.find("=== Account Status ===");
    ASSERT_NE(report, std::string::npos);
    EXPECT_EQ(shown.substr(report - 4, 4), "\x1b[2K");
    EXPECT_NE(shown.find("Equity:               1000.00"), std::string::npos) << shown;

    ASSERT_EQ(sim_->push("ACCOUNT_METRICS", json{{"allMetrics", json{{"equity", 1234.5}}}}, 2001), 1u);
    ASSERT_TRUE(cli->wait_for_text("Equity:               1234.50", 10s)) << cli->out();
    const std::string redrawn = cli->out().substr(shown.size());
    EXPECT_TRUE(redrawn.starts_with("\x1b[H\x1b[J=== Account Status ===\r\n")) << redrawn;
    interrupt(*cli);
}

TEST_F(CliWatch, RedirectedEachChangedReportFollowsATimeStampAndStandardErrorStaysEmpty) {
    auto cli = start("positions", CliChild::Output::Redirected);
    const std::string first =
        "Connecting to " + sim_->base_url() + "...\n"
        "Symbol          Qty         Cost   Cost Basis\n"
        "----------------------------------------------\n"
        "AAPL           10.0         0.00         0.00\n";
    ASSERT_TRUE(cli->wait_for_text(first, kConnected)) << cli->out();

    // An event that leaves the report as it was draws nothing; one that changes it draws it again.
    sim_->push("ACCOUNT_METRICS", json{{"allMetrics", json{{"equity", 5.0}}}}, 2001);
    sim_->push("POSITIONS", json::parse(R"([{"positionKey":{"instrumentId":2,"positionCode":"MSFT"},"quantity":3}])"),
               2001);
    ASSERT_TRUE(cli->wait_for_text("MSFT", 10s)) << cli->out();
    const std::string out = cli->out();
    static const std::regex appended(
        "--- \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z ---\n"
        "Symbol          Qty         Cost   Cost Basis\n"
        "----------------------------------------------\n"
        "MSFT            3.0         0.00         0.00\n");
    EXPECT_TRUE(std::regex_match(out.substr(first.size()), appended)) << out;
    interrupt(*cli);
    EXPECT_EQ(cli->err(), "");
    EXPECT_EQ(cli->out(), out);
}

TEST_F(CliWatch, ALostStreamEndsTheWatchWithStatusOneAndUnderJsonWithTheErrorObject) {
    struct Case {
        bool json;
        const char* shown;  // the snapshot's report is on standard output
        const char* err;
    };
    const Case cases[] = {
        {false, "No pending orders.\n", "Connection lost: the event stream ended.\n"},
        {true, "\"orders\":[]",
         "{\"error\":{\"kind\":\"connection\",\"message\":\"Connection lost: the event stream ended.\"}}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json ? "--json" : "text");
        std::vector<std::string> args = {QUENNET_CLI_PATH, "-c", config_, "orders", "--watch", "--reconnect-for", "0"};
        if (c.json) args.emplace_back("--json");
        CliChild cli(args, CliChild::Output::Redirected);
        ASSERT_TRUE(cli.wait_for_text(c.shown, kConnected)) << cli.out();
        ASSERT_TRUE(sim_->wait_for_open_streams(1, 5s));
        sim_->drop_streams();
        auto status = cli.wait_exit(testing::scaled(10s));
        ASSERT_TRUE(status) << "still running after the stream was lost";
        EXPECT_EQ(*status, 1);
        // Under --json the connecting line goes to standard error, before the error object.
        const std::string connecting = c.json ? "Connecting to " + sim_->base_url() + "...\n" : "";
        EXPECT_EQ(cli.err(), connecting + c.err);
    }
}

TEST_F(CliWatch, WithoutWatchARedirectedRunPrintsTodaysBytesOnlyAndAnInteractiveOneClearsItsLine) {
    auto redirected = start("status", CliChild::Output::Redirected, false);
    auto status = redirected->wait_exit(kConnected);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(redirected->err(), "");
    EXPECT_TRUE(redirected->out().starts_with("Connecting to " + sim_->base_url() + "...\n=== Account Status ===\n"))
        << redirected->out();

    auto terminal = start("status", CliChild::Output::Terminal, false);
    status = terminal->wait_exit(kConnected);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    const std::string out = terminal->out();
    EXPECT_NE(out.find("\x1b[2KLogging in...\r"), std::string::npos) << out;
    // Nothing of the progress line is left after the report begins.
    const auto report = out.find("=== Account Status ===");
    ASSERT_NE(report, std::string::npos);
    EXPECT_EQ(out.find("...\r", report), std::string::npos);
    EXPECT_EQ(out.rfind("\x1b[2K"), report - 4);
}

}  // namespace
}  // namespace quennet
