// The order journal of the real quennet-cli against the DXtrade simulator: an order's row carries
// the request id the platform's check and the order were sent under; an order whose fate is
// unknown is decided once the stream shows an order with its request id, and stays unknown (said
// by every order command) while none is seen, since the platform's answers never prove absence.
#include <chrono>
#include <string>
#include <vector>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "journal_rows.hpp"
#include "support/credential_entries.hpp"
#include "support/dxtrade_harness.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/text_file.hpp"

namespace quennet {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::lines_of;
using testing::ProcessResult;

constexpr const char* kOrderPath = "/api/orders/single";
constexpr const char* kPreCheckPath = "/api/prospectiveMetrics/orders/single";

std::string text(const std::optional<std::string>& value) { return value.value_or("NULL"); }

class JournalDxTrade : public testing::CredentialEntriesTest {
protected:
    JournalDxTrade() : CredentialEntriesTest("ostrova.demo") {}

    void SetUp() override {
        CredentialEntriesTest::SetUp();
        if (IsSkipped()) return;
        sim_ = testing::start_dxtrade_sim(testing::dxtrade_scenario_file("demo.json"));
        ASSERT_TRUE(sim_);
        config_ = dir_.write("config.toml", testing::config_text({.base_url = sim_->base_url(),
                                                                  .username = "ostrova.demo",
                                                                  .password = "paper-trading-2024",
                                                                  .account = "4718203"}))
                      .string();
    }

    ProcessResult cli(std::vector<std::string> args) const {
        testing::ProcessOptions o;
        o.env.emplace("APPDATA", std::nullopt);
        o.env.emplace("XDG_CONFIG_HOME", std::nullopt);
        o.env.emplace("QUENNET_DEBUG", std::nullopt);
        o.env.emplace("TZ", "UTC");
        o.timeout = 60s;
        args.insert(args.begin(), {QUENNET_CLI_PATH, "-c", config_});
        return testing::run_process(args, o);
    }

    std::vector<json> bodies(const char* path) const {
        std::vector<json> out;
        for (const auto& r : testing::requests_to(*sim_, path)) out.push_back(json::parse(r.body, nullptr, false));
        return out;
    }

    [[nodiscard]] std::vector<testing::JournalRowText> rows() const {
        return testing::journal_rows(dir_.path() / "journal.sqlite3");
    }

    // What an order command says of a row of the journal.
    static std::string sent_at(const testing::JournalRowText& row) {
        const auto seconds = static_cast<std::time_t>(std::stoll(text(row.at("decided_us"))) / 1'000'000);
        return fmt::format("Order sent at {:%H:%M:%S}", fmt::gmtime(seconds));
    }

    testing::TempDir dir_;
    std::unique_ptr<sim::DxTradeSim> sim_;
    std::string config_;
};

TEST_F(JournalDxTrade, AnOrdersRowCarriesTheRequestIdItWasCheckedAndSentUnder) {
    auto r = cli({"buy", "AAPL", "10", "--limit", "150", "--submit"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    auto orders = bodies(kOrderPath);
    auto checks = bodies(kPreCheckPath);
    ASSERT_EQ(orders.size(), 1u);
    ASSERT_EQ(checks.size(), 1u);
    const std::string request_id = orders[0]["requestId"];
    EXPECT_EQ(checks[0]["requestId"], request_id);
    auto journal = rows();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(text(journal[0]["request_id"]), request_id);
    EXPECT_EQ(text(journal[0]["broker"]), "dxtrade");
    EXPECT_EQ(text(journal[0]["account"]), "4718203");
    EXPECT_EQ(text(journal[0]["outcome"]), "working");
    EXPECT_EQ(text(journal[0]["broker_order_id"]), "700001");
    EXPECT_NE(journal[0]["wire_us"], std::nullopt);
    EXPECT_EQ(journal[0]["order_ref"], std::nullopt);
}

// The platform takes the order but its stream never confirms it in time: the next command finds
// it on the stream by its request id. A request the connection drops before the platform reads it
// leaves nothing there: nothing ever shows the request id, so every order command says the row is
// still unknown.
TEST_F(JournalDxTrade, AnUnknownOrderIsDecidedOnlyOnceTheStreamShowsIt) {
    sim_->update_scenario([](sim::DxScenario& s) { s.push_delay = 20s; });
    auto first = cli({"buy", "AAPL", "1", "--limit", "150", "--submit"});
    ASSERT_EQ(first.exit_status, 3) << first.err;
    sim_->update_scenario([](sim::DxScenario& s) { s.push_delay = 0s; });
    auto journal = rows();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(text(journal[0]["outcome"]), "unknown");
    EXPECT_EQ(text(journal[0]["broker_order_id"]), "700001");

    auto next = cli({"buy", "AAPL", "2", "--limit", "150"});
    ASSERT_EQ(next.exit_status, 0) << next.err;
    EXPECT_EQ(lines_of(next.err), std::vector<std::string>{sent_at(journal[0]) +
                                                           " (BUY 1 AAPL) whose state was unknown is working at the "
                                                           "broker as 700001."})
        << next.err;
    EXPECT_EQ(text(rows()[0]["outcome"]), "working");

    sim_->break_endpoint(kOrderPath, sim::Breakage::Reset, 1);
    auto lost = cli({"sell", "AAPL", "3", "--limit", "190", "--submit"});
    ASSERT_EQ(lost.exit_status, 3) << lost.err;
    journal = rows();
    ASSERT_EQ(journal.size(), 2u);
    const std::string still = sent_at(journal[1]) + " (SELL 3 AAPL) is still of unknown state: check quennet-cli orders.";
    for (int run = 0; run < 2; ++run) {
        auto again = cli({"buy", "AAPL", "2", "--limit", "150"});
        ASSERT_EQ(again.exit_status, 0) << again.err;
        EXPECT_EQ(lines_of(again.err), std::vector<std::string>{still}) << again.err;
    }
    EXPECT_EQ(text(rows()[1]["outcome"]), "unknown");
    EXPECT_EQ(bodies(kOrderPath).size(), 2u) << "nothing is sent again";
}

}  // namespace
}  // namespace quennet
