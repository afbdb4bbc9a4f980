// The real quennet-cli binary running probe-history against the DXtrade simulator: the order JSON
// on standard output, the diagnostic lines that do not depend on the clock, the history request
// the platform received, and the failed request ending the probe with status 1. The binary moves
// the login from the configuration file into the session's credential store.
#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/credential_store.hpp"
#include "support/credential_entries.hpp"
#include "support/dxtrade_harness.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/text_file.hpp"

namespace quennet {
namespace {

using namespace std::chrono_literals;
using testing::lines_of;
using testing::read_text;

// The probe scenario served on a loopback port, a configuration naming it, and the binary.
class ProbeAgainstSimulator : public testing::CredentialEntriesTest {
protected:
    ProbeAgainstSimulator() : CredentialEntriesTest("probe.user") {}

    void SetUp() override {
        CredentialEntriesTest::SetUp();
        if (IsSkipped()) return;
        sim_ = testing::start_dxtrade_sim(testing::dxtrade_scenario_file("probe.json"));
        ASSERT_TRUE(sim_);
        config_ = dir_.write("config.toml", testing::config_text({.base_url = sim_->base_url(),
                                                                   .username = "probe.user",
                                                                   .password = "probe-pw-2024",
                                                                   .allow_live = false}))
                      .string();
    }

    testing::ProcessResult probe() const {
        testing::ProcessOptions options;
        options.env.emplace("APPDATA", std::nullopt);
        options.env.emplace("XDG_CONFIG_HOME", std::nullopt);
        options.env.emplace("QUENNET_DEBUG", std::nullopt);
        options.timeout = 60s;
        return testing::run_process({QUENNET_CLI_PATH, "-c", config_, "probe-history"}, options);
    }

    testing::TempDir dir_;
    std::unique_ptr<sim::DxTradeSim> sim_;
    std::string config_;
};

TEST_F(ProbeAgainstSimulator, PrintsTheOrdersTheHistoryRequestBrings) {
    auto r = probe();
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // Three orders of the day in messages of two and one; the one created in 1970 is outside the range.
    EXPECT_EQ(r.out, "Connecting to " + sim_->base_url() + "...\n" +
                         read_text(QUENNET_SOURCE_DIR "/tests/integration/dxtrade_probe/probe_orders.txt"));

    const auto err = lines_of(r.err);
    ASSERT_EQ(err.size(), 4u) << r.err;
    EXPECT_EQ(err[0], "Orders from WS handshake: 1");
    EXPECT_EQ(err[1], "  [handshake] MSFT WORKING chain=9101");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(err[2], m,
                                 std::regex(R"(POST /api/orders/historyToOrders from=(\d+) to=(\d+) )"
                                            R"(\((\d{4}-\d\d-\d\d) 00:00:00 E[SD]T -> (\d{4}-\d\d-\d\d) )"
                                            R"(\d\d:\d\d:\d\d\.\d{9} [+-]\d\d:\d\d\))")))
        << err[2];
    EXPECT_EQ(err[3], "POST sent, listening for WS response...");

    // The platform got the range the line shows: New York midnight until now, less than a day apart.
    const auto history = testing::requests_to(*sim_, "/api/orders/historyToOrders");
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].method, "POST");
    EXPECT_EQ(history[0].target, fmt::format("/api/orders/historyToOrders?from={}&to={}", m[1].str(), m[2].str()));
    const long long from = std::stoll(m[1]), to = std::stoll(m[2]);
    EXPECT_GE(to, from);
    EXPECT_LT(to - from, 25LL * 3600 * 1000);
    EXPECT_EQ(history[0].body, "");
    EXPECT_EQ(history[0].header("X-CSRF-Token"), "csrf-probe-1");
    EXPECT_EQ(history[0].header("X-Atmosphere-tracking-id"), sim_->tracking_ids().back());

    // The login went from the file to the credential store.
    EXPECT_EQ(platform::read_credential("password").value_or(""), "probe-pw-2024");
    EXPECT_EQ(read_text(config_).find("probe-pw-2024"), std::string::npos);
}

TEST_F(ProbeAgainstSimulator, AFailedHistoryRequestEndsTheProbe) {
    sim_->fail_endpoint("/api/orders/historyToOrders", 500, "history service unavailable");
    auto r = probe();
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "Connecting to " + sim_->base_url() + "...\n");
    const auto err = lines_of(r.err);
    ASSERT_EQ(err.size(), 4u) << r.err;
    EXPECT_EQ(err[0], "Orders from WS handshake: 1");
    EXPECT_TRUE(err[2].starts_with("POST /api/orders/historyToOrders from=")) << err[2];
    std::smatch m;
    ASSERT_TRUE(std::regex_search(err[2], m, std::regex(R"(from=(\d+) to=(\d+))"))) << err[2];
    EXPECT_EQ(err[3], fmt::format("POST failed: HTTP error: HTTP 500 from {}/api/orders/historyToOrders?from={}&to={}: "
                                  "history service unavailable",
                                  sim_->base_url(), m[1].str(), m[2].str()));
}

}  // namespace
}  // namespace quennet
