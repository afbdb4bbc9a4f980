// quennet-cli watching an Interactive Brokers account through a lost connection, against the TWS
// gateway simulator: a gateway that goes down and comes back on the same port (the watch shows the
// loss, connects again with the same client id, error 326 tried again, and shows an order placed
// meanwhile and the live fill of an order it placed before), a gateway that goes silent (noticed
// within 5 s), the gateway's own notices 1100 / 1101 / 1102, a quote watch through a restart, and
// the end with status 1 once --reconnect-for is up.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../cli_watch/cli_child.hpp"
#include "support/json_schema.hpp"
#include "support/temp_dir.hpp"
#include "support/text_file.hpp"
#include "tws_gateway.hpp"

namespace quennet {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::CliChild;
using testing::lines_of;
using testing::schema_problems;

constexpr int kClientId = 2001;

// The CLI scenario, with order 11 placed by the watch's own client id.
sim::TwsScenario scenario() {
    auto s = sim::TwsScenario::from_file(QUENNET_SOURCE_DIR "/sim/scenarios/tws/ibkr_cli.json");
    EXPECT_TRUE(s.has_value()) << s.error();
    if (!s) return {};
    for (auto& order : s->orders)
        if (order.order_id == 11) order.client_id = kClientId;
    return *s;
}

struct Gateway {
    Gateway() : sim(scenario()) {
        port = sim.start(0).value_or(0);
        EXPECT_NE(port, 0);
        config = dir.write("config.toml", fmt::format("[broker]\nbroker_type = \"ibkr\"\nbase_url = \"ibkr-gateway\"\n"
                                                      "gateway_address = \"127.0.0.1:{}\"\nclient_id = {}\n",
                                                      port, kClientId))
                     .string();
    }

    std::unique_ptr<CliChild> watch(const std::string& command, std::vector<std::string> extra = {}) const {
        std::vector<std::string> args = {QUENNET_CLI_PATH, "-c", config, command, "--watch"};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<CliChild>(args, CliChild::Output::Redirected);
    }

    testing::TempDir dir;
    sim::TwsGateway sim;
    int port = 0;
    std::string config;
};

// The JSON Lines documents written so far.
std::vector<json> documents(CliChild& cli) {
    std::vector<json> out;
    for (const auto& line : lines_of(cli.out())) out.push_back(json::parse(line, nullptr, false));
    return out;
}

bool lists_order(const json& doc, const std::string& id) {
    if (!doc.contains("orders")) return false;
    return std::any_of(doc["orders"].begin(), doc["orders"].end(), [&](const json& o) { return o["order_id"] == id; });
}

// Waits for a document that `match` takes, after the first `from` documents; its index, or -1.
int wait_for_document(CliChild& cli, std::size_t from, const std::function<bool(const json&)>& match,
                      std::chrono::milliseconds timeout) {
    int found = -1;
    cli.wait_for(
        [&](const std::string& out) {
            const auto lines = lines_of(out);
            for (std::size_t i = from; i < lines.size(); ++i) {
                if (match(json::parse(lines[i], nullptr, false))) {
                    found = static_cast<int>(i);
                    return true;
                }
            }
            return false;
        },
        timeout);
    return found;
}

bool is_state(const json& doc, const char* state) {
    return doc.contains("connection") && doc["connection"]["state"] == state;
}

void interrupt(CliChild& cli) {
    cli.signal(SIGINT);
    auto status = cli.wait_exit(10s);
    ASSERT_TRUE(status) << "still running after Ctrl+C";
    EXPECT_EQ(*status, 0) << cli.err();
}

TEST(CliIbkrReconnect, AGatewayThatComesBackOnItsPortShowsTheOrderPlacedMeanwhileAndALaterFill) {
    Gateway gateway;
    auto cli = gateway.watch("orders", {"--json"});
    ASSERT_EQ(wait_for_document(*cli, 0, [](const json& d) { return lists_order(d, "11"); }, 30s), 0) << cli->err();

    gateway.sim.go_down();
    const int lost = wait_for_document(*cli, 1, [](const json& d) { return is_state(d, "lost"); }, 10s);
    ASSERT_GE(lost, 1) << cli->out() << cli->err();
    // Placed from elsewhere while the watch is away.
    gateway.sim.update_scenario([](sim::TwsScenario& s) {
        sim::TwsOrder order;
        order.order_id = 31;
        order.account = "DU445566";
        order.con_id = 272093;
        order.symbol = "MSFT";
        order.quantity = "4";
        order.lmt_price = 410.0;
        order.client_id = 7;
        s.orders.push_back(order);
    });
    // Back, but still holding the client id of the connection that died: error 326 at first.
    gateway.sim.set_faults([](sim::TwsFaults& f) { f.reject_client_ids = {kClientId}; });
    ASSERT_TRUE(gateway.sim.come_back().has_value());
    ASSERT_TRUE(gateway.sim.wait_for_requests(71, 3, 10s));  // the first connect's and two refused
    gateway.sim.set_faults([](sim::TwsFaults& f) { f.reject_client_ids.clear(); });
    const int restored = wait_for_document(*cli, lost + 1, [](const json& d) { return is_state(d, "restored"); }, 30s);
    ASSERT_GT(restored, lost) << cli->out() << cli->err();
    const int fresh = wait_for_document(*cli, restored + 1, [](const json& d) { return lists_order(d, "31"); }, 10s);
    ASSERT_GT(fresh, restored) << cli->out();
    EXPECT_TRUE(lists_order(documents(*cli)[fresh], "11"));

    // Order 11 was placed by this client id before the restart: its fill reaches the watch live.
    ASSERT_TRUE(gateway.sim.fill_order(11));
    const int filled = wait_for_document(*cli, fresh + 1, [](const json& d) {
        return d.contains("orders") && !lists_order(d, "11") && lists_order(d, "31");
    }, 10s);
    EXPECT_GT(filled, fresh) << cli->out();
    interrupt(*cli);

    EXPECT_EQ(schema_problems(lines_of(cli->out())[lost] + "\n", "connection_state"), "");
    EXPECT_EQ(documents(*cli)[lost]["connection"]["reason"], "the connection to the gateway was lost");
    // Every connection of the run, the reconnection's too, started the API with the same client id.
    int starts = 0;
    for (const auto& request : gateway.sim.requests()) {
        if (request.message_id() != 71) continue;
        ++starts;
        ASSERT_GE(request.fields.size(), 3u);
        EXPECT_EQ(request.fields[2], std::to_string(kClientId));  // startApi: id, version, client id
    }
    EXPECT_GE(starts, 2);
}

TEST(CliIbkrReconnect, AResetTheLibraryItselfRecoversFromIsShownAndFollowedByAFreshSnapshotAndPnlAgain) {
    Gateway gateway;
    auto cli = gateway.watch("orders", {"--json"});
    ASSERT_EQ(wait_for_document(*cli, 0, [](const json& d) { return lists_order(d, "11"); }, 30s), 0) << cli->err();
    ASSERT_TRUE(gateway.sim.wait_for_requests(92, 1, 10s));  // the P&L subscription

    // The gateway stays up: the connection is reset and made again at once.
    gateway.sim.drop_connections(/*reset=*/true);
    const int lost = wait_for_document(*cli, 1, [](const json& d) { return is_state(d, "lost"); }, 10s);
    ASSERT_GE(lost, 1) << cli->out() << cli->err();
    const int restored = wait_for_document(*cli, lost + 1, [](const json& d) { return is_state(d, "restored"); }, 30s);
    ASSERT_GT(restored, lost) << cli->out() << cli->err();
    EXPECT_GT(wait_for_document(*cli, restored + 1, [](const json& d) { return lists_order(d, "11"); }, 10s), restored);
    // Read afresh and subscribed again: open orders and P&L asked for once more.
    EXPECT_TRUE(gateway.sim.wait_for_requests(16, 2, 10s));
    EXPECT_TRUE(gateway.sim.wait_for_requests(92, 2, 10s));
    interrupt(*cli);
}

TEST(CliIbkrReconnect, ASilentGatewayIsNoticedWithinFiveSecondsAndTheWatchComesBackWhenItAnswers) {
    Gateway gateway;
    auto cli = gateway.watch("status", {"--json"});
    ASSERT_EQ(wait_for_document(*cli, 0, [](const json& d) { return d.contains("account"); }, 30s), 0) << cli->err();

    gateway.sim.set_faults([](sim::TwsFaults& f) { f.silent = true; });
    const auto silent_since = std::chrono::steady_clock::now();
    const int lost = wait_for_document(*cli, 1, [](const json& d) { return is_state(d, "lost"); }, 15s);
    ASSERT_GE(lost, 1) << cli->out() << cli->err();
    EXPECT_LE(std::chrono::steady_clock::now() - silent_since, 5500ms);
    EXPECT_EQ(documents(*cli)[lost]["connection"]["reason"], "the gateway sent nothing for 3 s");

    gateway.sim.set_faults([](sim::TwsFaults& f) { f.silent = false; });
    const int restored = wait_for_document(*cli, lost + 1, [](const json& d) { return is_state(d, "restored"); }, 40s);
    EXPECT_GT(restored, lost) << cli->out() << cli->err();
    EXPECT_GT(wait_for_document(*cli, restored + 1, [](const json& d) { return d.contains("account"); }, 10s), restored);
    interrupt(*cli);
}

TEST(CliIbkrReconnect, TheGatewaysNoticesMarkTheConnectionLostAndRestored) {
    struct Case {
        int restored_code;
        bool reconnects;  // 1101: what was subscribed is gone, so the watch connects again
    };
    for (const Case c : {Case{1102, false}, Case{1101, true}}) {
        SCOPED_TRACE(c.restored_code);
        Gateway gateway;
        auto cli = gateway.watch("orders", {"--json"});
        ASSERT_EQ(wait_for_document(*cli, 0, [](const json& d) { return lists_order(d, "11"); }, 30s), 0)
            << cli->err();
        gateway.sim.send_notice(-1, 1100, "Connectivity between IB and Trader Workstation has been lost.");
        const int lost = wait_for_document(*cli, 1, [](const json& d) { return is_state(d, "lost"); }, 10s);
        ASSERT_GE(lost, 1) << cli->out();
        EXPECT_EQ(documents(*cli)[lost]["connection"]["reason"],
                  "the gateway lost its connection (notice 1100: Connectivity between IB and Trader Workstation has "
                  "been lost.)");
        gateway.sim.send_notice(-1, c.restored_code, "Connectivity between IB and Trader Workstation has been restored.");
        const int restored = wait_for_document(*cli, lost + 1, [](const json& d) { return is_state(d, "restored"); }, 20s);
        ASSERT_GT(restored, lost) << cli->out();
        // The report comes again after it, from the same connection or a new one.
        EXPECT_GT(wait_for_document(*cli, restored + 1, [](const json& d) { return lists_order(d, "11"); }, 10s),
                  restored);
        interrupt(*cli);
        // A client id the gateway still holds for a moment is refused and tried again: 2 or more.
        const int connections = gateway.sim.connections_accepted();
        if (c.reconnects) {
            EXPECT_GE(connections, 2);
        } else {
            EXPECT_EQ(connections, 1);
        }
    }
}

TEST(CliIbkrReconnect, AQuoteWatchSaysTheConnectionWasLostAndGoesOnOnceItIsBack) {
    struct Case {
        bool json;
        const char* quote;  // what a quote update shows
        const char* lost;
        const char* restored;
    };
    const Case cases[] = {
        {false, "\nAAPL ",
         "\n! Connection lost: the connection to the gateway was lost. Trying to reconnect for up to 30 s...\n",
         "\n! Connection restored.\n"},
        {true, R"("command":"quote","quote":)",
         R"({"schema_version":2,"command":"quote","connection":{"state":"lost","reason":"the connection to the gateway was lost","reconnect_for":30}})"
         "\n",
         R"({"schema_version":2,"command":"quote","connection":{"state":"restored","reason":null,"reconnect_for":null}})"
         "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json ? "--json" : "text");
        Gateway gateway;
        auto cli = gateway.watch("quote", c.json ? std::vector<std::string>{"AAPL", "--json"}
                                                 : std::vector<std::string>{"AAPL"});
        ASSERT_TRUE(cli->wait_for_text(c.quote, 30s)) << cli->out() << cli->err();
        gateway.sim.go_down();
        ASSERT_TRUE(cli->wait_for_text(c.lost, 10s)) << cli->out() << cli->err();
        ASSERT_TRUE(gateway.sim.come_back().has_value());
        ASSERT_TRUE(cli->wait_for_text(c.restored, 30s)) << cli->out() << cli->err();
        // Quotes come again after it, on the market data opened again.
        const std::size_t back = cli->out().find(c.restored) + std::string(c.restored).size();
        EXPECT_TRUE(cli->wait_for([&](const std::string& out) { return out.find(c.quote, back - 1) != std::string::npos; },
                                  10s))
            << cli->out();
        interrupt(*cli);
    }
}

TEST(CliIbkrReconnect, AGatewayThatStaysAwayEndsTheWatchWithStatusOneOnceTheTimeIsUp) {
    for (bool json_mode : {false, true}) {
        SCOPED_TRACE(json_mode ? "--json" : "text");
        Gateway gateway;
        std::vector<std::string> extra = {"--reconnect-for", "2"};
        if (json_mode) extra.emplace_back("--json");
        auto cli = gateway.watch("orders", extra);
        ASSERT_TRUE(cli->wait_for_text(json_mode ? "\"order_id\":\"11\"" : "PENDINGCANCEL", 30s)) << cli->err();
        gateway.sim.go_down();
        const auto down = std::chrono::steady_clock::now();
        auto status = cli->wait_exit(30s);
        ASSERT_TRUE(status) << "still running after the time was up";
        EXPECT_EQ(*status, 1);
        EXPECT_GE(std::chrono::steady_clock::now() - down, 2s);
        const std::string shown = json_mode ? R"("connection":{"state":"lost","reason":"the connection to the gateway was lost","reconnect_for":2})"
                                            : "\n! Connection lost: the connection to the gateway was lost. Trying to "
                                              "reconnect for up to 2 s...\n";
        EXPECT_NE(cli->out().find(shown), std::string::npos) << cli->out();
        const auto lines = lines_of(cli->err());
        ASSERT_FALSE(lines.empty());
        std::string message = lines.back();
        if (json_mode) {
            EXPECT_EQ(schema_problems(lines.back(), "error_report"), "") << cli->err();
            json error = json::parse(lines.back(), nullptr, false);
            EXPECT_EQ(error["error"]["kind"], "connection");
            message = error["error"]["message"].get<std::string>();
        }
        EXPECT_TRUE(message.starts_with("Connection lost: the connection to the gateway was lost. No connection within "
                                        "2 s: config error: Failed to connect to TWS/Gateway at 127.0.0.1:"))
            << message;
    }
}

}  // namespace
}  // namespace quennet
