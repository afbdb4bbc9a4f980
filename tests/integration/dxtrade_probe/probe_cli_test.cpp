// The real quennet-cli binary running probe-history against the DXtrade simulator: the order JSON
// on standard output, the diagnostic lines that do not depend on the clock, the history request
// the platform received, and the failed request ending the probe with status 1. The binary moves
// the login from the configuration file into the session's credential store.
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "dxtrade_sim.hpp"
#include "platform/credential_store.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace quennet {
namespace {

using namespace std::chrono_literals;

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The probe scenario served on a loopback port, a configuration naming it, and the binary.
class ProbeAgainstSimulator : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"username", "password"})
            if (auto v = platform::read_credential(name)) saved_.emplace_back(name, *v);
        if (!platform::store_credential("username", "probe.user"))
            GTEST_SKIP() << "no credential store in this session";
        auto scenario = sim::DxScenario::from_file(QUENNET_SOURCE_DIR "/sim/scenarios/dxtrade/probe.json");
        ASSERT_TRUE(scenario.has_value()) << scenario.error();
        auto started = sim::DxTradeSim::start(std::move(*scenario));
        ASSERT_TRUE(started.has_value()) << started.error();
        sim_ = std::move(*started);
        config_ = dir_.write("config.toml", fmt::format("[broker]\n"
                                                        "broker_type = \"dxtrade\"\n"
                                                        "base_url = \"{}\"\n"
                                                        "username = \"probe.user\"\n"
                                                        "password = \"probe-pw-2024\"\n"
                                                        "\n"
                                                        "[account]\n"
                                                        "allow_live = false\n",
                                                        sim_->base_url()))
                      .string();
    }

    void TearDown() override {
        (void)platform::delete_credential("username");
        (void)platform::delete_credential("password");
        for (const auto& [name, value] : saved_) (void)platform::store_credential(name, value);
    }

    testing::ProcessResult probe() const {
        testing::ProcessOptions options;
        options.env.emplace("APPDATA", std::nullopt);
        options.env.emplace("XDG_CONFIG_HOME", std::nullopt);
        options.env.emplace("QUENNET_DEBUG", std::nullopt);
        options.timeout = 60s;
        return testing::run_process({QUENNET_CLI_PATH, "-c", config_, "probe-history"}, options);
    }

    std::vector<std::pair<std::string, std::string>> saved_;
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
    std::vector<sim::SimRequest> history;
    for (auto& q : sim_->requests())
        if (q.path == "/api/orders/historyToOrders") history.push_back(q);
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
