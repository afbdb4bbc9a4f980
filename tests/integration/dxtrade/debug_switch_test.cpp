// The two debug switch rules in one run of the connector: the store's "[state]" lines need
// QUENNET_DEBUG present with any value, the HTTP side's lines ("[connect]", "[ws] Writing user
// settings", "[orders]") need its value to be valid Unicode as well. The switch is read once per
// process, so a child process connects with each value and this test reads its standard error.
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dxtrade/connect.hpp"
#include "sim_fixture.hpp"
#include "support/process.hpp"

namespace quennet::dxtrade {
namespace {

using namespace test;

constexpr const char* kChildVariable = "QUENNET_DEBUG_SWITCH_CHILD";

// Connects to account 1001, whose settings lack the stock route (so the route is written), and
// asks for the order history.
TEST(DebugSwitch, ChildConnects) {
    if (!std::getenv(kChildVariable)) GTEST_SKIP() << "runs only as the child of DebugSwitch.Rules";
    auto sim = start();
    ASSERT_TRUE(sim);
    auto conn = connect_with_credentials(config_for(*sim, "1001"), credentials(), fast());
    ASSERT_TRUE(conn.has_value()) << conn.error().display();
    ASSERT_TRUE(conn->broker->request_order_history(0, 1).has_value());
}

bool has_line_starting(const std::string& text, std::string_view prefix) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(prefix)) return true;
    return false;
}

TEST(DebugSwitch, Rules) {
    std::array<char, 4096> exe{};
    const ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    ASSERT_GT(n, 0);
    struct Case {
        const char* name;
        std::optional<std::string> value;
        bool state_lines;
        bool http_lines;
    };
    const Case cases[] = {
        {"absent", std::nullopt, false, false},
        {"empty", "", true, true},
        {"valid UTF-8", "on \xc3\xa9", true, true},
        {"invalid UTF-8", "\xff\xfe", true, false},
        {"truncated UTF-8 sequence", "on \xc3", true, false},
    };
    const std::vector<std::string> state_prefixes = {"[state] ACCOUNTS: ", "[state] ACCOUNT_METRICS "};
    const std::vector<std::string> http_prefixes = {
        "[connect] default_stock_route=Some(\"ROUTE-A\") user_has_stock_route=false",
        "[connect] USER_SETTINGS missing STOCK route",
        "[ws] Writing user settings: ",
        "[orders] POST ",
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ProcessOptions options;
        options.env[kChildVariable] = "1";
        options.env["QUENNET_DEBUG"] = c.value;
        auto r = testing::run_process({std::string(exe.data(), n), "--gtest_filter=DebugSwitch.ChildConnects"},
                                      options);
        ASSERT_FALSE(r.timed_out);
        ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
        for (const auto& prefix : state_prefixes) EXPECT_EQ(has_line_starting(r.err, prefix), c.state_lines) << prefix;
        for (const auto& prefix : http_prefixes) EXPECT_EQ(has_line_starting(r.err, prefix), c.http_lines) << prefix;
    }
}

}  // namespace
}  // namespace quennet::dxtrade
