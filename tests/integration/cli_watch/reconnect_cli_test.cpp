// quennet-cli orders --watch against the DXtrade simulator whose stream drops: the lost connection
// shown under the report (text) or as a document of its own (--json), the watch connecting again
// and showing an order placed meanwhile, and the watch ending with status 1 and the connection
// error object last once --reconnect-for is up.
#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_child.hpp"
#include "platform/credential_store.hpp"
#include "support/credential_entries.hpp"
#include "support/dxtrade_harness.hpp"
#include "support/json_schema.hpp"
#include "support/temp_dir.hpp"
#include "support/text_file.hpp"
#include "support/time_scale.hpp"

namespace quennet {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::CliChild;

sim::DxScenario scenario() {
    sim::DxScenario s;
    s.username = "reconnect.user";
    s.password = "reconnect-pw-5";
    s.accounts = json::parse(R"([{"id": 2001, "accountCode": "P-2001", "paperMoney": true, "currency": "USD"}])");
    s.current_account = "2001";
    s.orders["2001"] = json::array();
    s.instruments = json::parse(R"([{"id":1,"symbol":"AAPL"}])");
    s.user_settings = json{{"DEFAULT_ORDER_ROUTE_2001 STOCK", "SMART"}};
    return s;
}

// Connecting waits about seven seconds with the product's waits; room for two busy cores.
constexpr auto kConnected = 30s;

const json kPlacedMeanwhile = json::parse(
    R"({"orderId":700042,"type":"LIMIT","status":"WORKING","side":"BUY","instrument":"AAPL","quantity":7,
        "limitPrice":101.5,"legs":[{"instrument":"AAPL","positionEffect":"OPENING","price":101.5,"quantity":7}]})");

class CliReconnect : public testing::CredentialEntriesTest {
protected:
    CliReconnect() : CredentialEntriesTest("reconnect.user") {}
    void SetUp() override {
        CredentialEntriesTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(platform::store_credential("password", "reconnect-pw-5").has_value());
        sim_ = testing::start_dxtrade_sim(scenario());
        ASSERT_TRUE(sim_);
        config_ = dir_.write("config.toml", testing::config_text({.base_url = sim_->base_url()})).string();
    }

    std::unique_ptr<CliChild> start(std::vector<std::string> extra) {
        std::vector<std::string> args = {QUENNET_CLI_PATH, "-c", config_, "orders", "--watch"};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<CliChild>(args, CliChild::Output::Redirected);
    }

    testing::TempDir dir_;
    std::unique_ptr<sim::DxTradeSim> sim_;
    std::string config_;
};

TEST_F(CliReconnect, ALostStreamIsShownAndTheWatchComesBackWithAnOrderPlacedMeanwhile) {
    struct Case {
        bool json;
        const char* lost;      // what shows the loss on standard output
        const char* restored;  // what shows the order placed meanwhile once back
    };
    const Case cases[] = {
        {false,
         "No pending orders.\n\n! Connection lost: the event stream ended. Trying to reconnect for up to 30 s...\n",
         "AAPL          BUY    LIMIT      7.0     101.50    WORKING\n"},
        {true,
         R"({"schema_version":2,"command":"orders","connection":{"state":"lost","reason":"the event stream ended","reconnect_for":30}})"
         "\n",
         R"("order_id":"700042")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json ? "--json" : "text");
        sim_->update_scenario([](sim::DxScenario& s) { s.orders["2001"] = json::array(); });
        auto cli = start(c.json ? std::vector<std::string>{"--json"} : std::vector<std::string>{});
        ASSERT_TRUE(cli->wait_for_text(c.json ? "\"orders\":[]" : "No pending orders.\n", kConnected)) << cli->out();
        ASSERT_TRUE(sim_->wait_for_open_streams(1, 5s));
        // The first attempt finds the stream refused; the order comes while the watch is away.
        sim_->fail_endpoint("/client/connector", 503, "down for maintenance", 1);
        sim_->update_scenario([](sim::DxScenario& s) { s.orders["2001"] = json::array({kPlacedMeanwhile}); });
        sim_->drop_streams();
        ASSERT_TRUE(cli->wait_for_text(c.lost, 10s)) << cli->out();
        ASSERT_TRUE(cli->wait_for_text(c.restored, kConnected)) << cli->out();

        const std::string out = cli->out();
        const auto lost_at = out.find(c.lost);
        EXPECT_NE(out.find(c.restored, lost_at), std::string::npos);
        if (c.json) {
            EXPECT_NE(out.find(R"({"schema_version":2,"command":"orders","connection":{"state":"restored","reason":null,"reconnect_for":null}})",
                               lost_at),
                      std::string::npos)
                << out;
            // The documents the program adds match the schema.
            const std::string after = out.substr(lost_at);
            EXPECT_EQ(testing::schema_problems(after.substr(0, after.find('\n') + 1), "connection_state"), "");
        } else {
            // The report shown again once back has no line about the loss under it.
            EXPECT_EQ(out.find("! Connection lost", lost_at + std::string(c.lost).size()), std::string::npos) << out;
            EXPECT_TRUE(out.ends_with(c.restored)) << out;
        }
        cli->signal(SIGINT);
        auto status = cli->wait_exit(testing::scaled(5s));
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, 0);
    }
}

TEST_F(CliReconnect, WhenTheTimeIsUpTheWatchEndsWithStatusOneAndTheConnectionErrorLast) {
    for (bool json_mode : {false, true}) {
        SCOPED_TRACE(json_mode ? "--json" : "text");
        std::vector<std::string> extra = {"--reconnect-for", "2"};
        if (json_mode) extra.emplace_back("--json");
        auto cli = start(extra);
        ASSERT_TRUE(cli->wait_for_text(json_mode ? "\"orders\":[]" : "No pending orders.\n", kConnected)) << cli->out();
        ASSERT_TRUE(sim_->wait_for_open_streams(1, 5s));
        sim_->fail_endpoint("/client/connector", 503, "down for maintenance");
        sim_->drop_streams();
        const auto dropped = std::chrono::steady_clock::now();
        auto status = cli->wait_exit(kConnected);
        sim_->clear_faults();  // for the next case
        ASSERT_TRUE(status) << "still running after the time was up";
        EXPECT_EQ(*status, 1);
        EXPECT_GE(std::chrono::steady_clock::now() - dropped, 2s);
        const std::string shown = json_mode ? R"("state":"lost","reason":"the event stream ended","reconnect_for":2)"
                                            : "! Connection lost: the event stream ended. Trying to reconnect for up to 2 s...";
        EXPECT_NE(cli->out().find(shown), std::string::npos) << cli->out();
        const auto lines = testing::lines_of(cli->err());
        ASSERT_FALSE(lines.empty());
        std::string message = lines.back();
        if (json_mode) {
            EXPECT_EQ(testing::schema_problems(lines.back(), "error_report"), "") << cli->err();
            json error = json::parse(lines.back(), nullptr, false);
            EXPECT_EQ(error["error"]["kind"], "connection");
            message = error["error"]["message"].get<std::string>();
        }
        EXPECT_TRUE(message.starts_with("Connection lost: the event stream ended. No connection within 2 s: ")) << message;
    }
}

}  // namespace
}  // namespace quennet
