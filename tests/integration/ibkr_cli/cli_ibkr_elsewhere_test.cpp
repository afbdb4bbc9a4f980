// The real quennet-cli against the TWS gateway simulator where other programs use the same
// gateway: orders another client id places or cancels show up in a running watch, --client-id
// picks the id for one run (and error 326 says so), and an order id is never used twice: not
// after a rejected order, not when the gateway's next valid id lags behind this client's own
// orders, never the id of a working order (the gateway would take it as a change of that order).
#include <csignal>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../cli_watch/cli_child.hpp"
#include "ibkr/order_ids.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/text_file.hpp"
#include "tws_gateway.hpp"

namespace quennet {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::lines_of;
using testing::ProcessResult;

constexpr int kPlaceOrder = 3;
constexpr int kStartApi = 71;
constexpr const char* kPaper = "DU111111";
const std::string kConnecting = "Connecting to ibkr-gateway...\n";

sim::TwsOrder order(int id, int client_id, std::string status = "Submitted") {
    sim::TwsOrder o;
    o.order_id = id;
    o.client_id = client_id;
    o.account = kPaper;
    o.con_id = 265598;
    o.symbol = "AAPL";
    o.action = "BUY";
    o.quantity = "10";
    o.order_type = "LMT";
    o.lmt_price = 140.5;
    o.perm_id = 2126726100 + id;
    o.status = std::move(status);
    return o;
}

// One paper account, next valid id 1000, and the orders given.
sim::TwsScenario scenario(std::vector<sim::TwsOrder> orders = {}) {
    sim::TwsScenario s;
    s.accounts = {kPaper};
    s.next_valid_id = 1000;
    s.orders = std::move(orders);
    return s;
}

struct Gateway {
    explicit Gateway(sim::TwsScenario s) : sim(std::move(s)) {
        port = sim.start(0).value_or(0);
        EXPECT_NE(port, 0);
    }

    std::string config(int client_id) const {
        return dir
            .write(fmt::format("config-{}.toml", client_id),
                   fmt::format("[broker]\nbroker_type = \"ibkr\"\nbase_url = \"ibkr-gateway\"\n"
                               "gateway_address = \"127.0.0.1:{}\"\nclient_id = {}\n[account]\nid = \"{}\"\n",
                               port, client_id, kPaper))
            .string();
    }

    static testing::ProcessOptions options() {
        testing::ProcessOptions o;
        o.env.emplace("APPDATA", std::nullopt);
        o.env.emplace("XDG_CONFIG_HOME", std::nullopt);
        o.env.emplace("HOME", std::nullopt);
        o.env.emplace("QUENNET_DEBUG", std::nullopt);
        o.timeout = 60s;
        return o;
    }

    // The binary with the configuration of `client_id`, and the arguments.
    ProcessResult run(std::vector<std::string> args, int client_id = 2001) const {
        args.insert(args.begin(), {QUENNET_CLI_PATH, "-c", config(client_id)});
        return testing::run_process(args, options());
    }

    std::vector<sim::TwsRequest> received(int message_id) const {
        std::vector<sim::TwsRequest> out;
        for (auto& r : sim.requests())
            if (r.message_id() == message_id) out.push_back(std::move(r));
        return out;
    }

    std::vector<int> placed_ids() const {
        std::vector<int> ids;
        for (const auto& r : received(kPlaceOrder)) ids.push_back(std::stoi(r.fields.at(1)));
        return ids;
    }

    testing::TempDir dir;
    sim::TwsGateway sim;
    int port = 0;
};

// The command's own lines on standard error, without the connection's "[ibkr] ..." diagnostics.
std::vector<std::string> messages(const std::string& err) {
    std::vector<std::string> out;
    for (auto& line : lines_of(err))
        if (!line.starts_with("[ibkr] ")) out.push_back(std::move(line));
    return out;
}

// The orders of the account as `orders --json` lists them: id -> the order's document.
std::map<std::string, json> listed_orders(const Gateway& gateway) {
    auto r = gateway.run({"orders", "--json"}, 2999);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::map<std::string, json> out;
    json doc = json::parse(r.out, nullptr, false);
    if (doc.is_discarded()) return out;
    for (const auto& o : doc["orders"]) out[o["order_id"].get<std::string>()] = o;
    return out;
}

TEST(CliIbkrElsewhere, NextIdIsAboveTheGatewaysAndThisClientsOwnOrders) {
    struct Case {
        const char* name;
        std::vector<sim::TwsOrder> orders;
        int expected_id;
    };
    auto completed = [](int id, int client_id, const char* status) {
        sim::TwsOrder o = order(id, client_id, status);
        o.order_ref = ibkr::order_reference(client_id, id);
        return o;
    };
    const std::vector<Case> cases = {
        {"nothing but the gateway's next valid id", {}, 1000},
        {"a working order of this client at the gateway's next valid id", {order(1000, 2001)}, 1001},
        {"working orders of this client above it", {order(1000, 2001), order(1200, 2001)}, 1201},
        {"a filled order of this client", {completed(1500, 2001, "Filled")}, 1501},
        {"a rejected order of this client", {completed(1300, 2001, "Inactive"), order(1100, 2001)}, 1301},
        {"other clients' orders count for nothing", {order(5000, 7), completed(6000, 7, "Filled")}, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Gateway gateway(scenario(c.orders));
        auto r = gateway.run({"buy", "AAPL", "1", "--limit", "150", "--submit"});
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.out, kConnecting + fmt::format("Order {} working\n", c.expected_id));
        EXPECT_EQ(gateway.placed_ids(), std::vector<int>{c.expected_id});
        // Each order that was there is as it was: no placeOrder reached it.
        auto after = listed_orders(gateway);
        for (const auto& o : c.orders) {
            if (o.status != "Submitted") continue;
            const std::string id = std::to_string(o.order_id);
            ASSERT_TRUE(after.contains(id)) << id;
            EXPECT_EQ(after[id]["quantity"], 10) << id;
            EXPECT_EQ(after[id]["limit_price"], 140.5) << id;
        }
    }
}

// The scenario file: orders of TWS itself and of client id 7, and a rejected order of client id
// 2001 above the gateway's next valid id. Client 2001 goes above its own rejected id; another
// client id starts at the gateway's next valid id; the other programs' orders stay as they were.
TEST(CliIbkrElsewhere, ScenarioFileWithOtherProgramsAndARejectedId) {
    auto s = sim::TwsScenario::from_file(QUENNET_SOURCE_DIR "/sim/scenarios/tws/elsewhere.json");
    ASSERT_TRUE(s.has_value()) << s.error();
    Gateway gateway(*s);
    auto own = gateway.run({"buy", "AAPL", "1", "--limit", "150", "--submit"}, 2001);
    EXPECT_EQ(own.exit_status, 0) << own.err;
    EXPECT_EQ(own.out, kConnecting + "Order 1005 working\n");
    auto other = gateway.run({"buy", "AAPL", "2", "--limit", "150", "--submit"}, 2002);
    EXPECT_EQ(other.exit_status, 0) << other.err;
    EXPECT_EQ(other.out, kConnecting + "Order 1006 working\n");  // the gateway's next valid id moved past 1005
    EXPECT_EQ(gateway.placed_ids(), (std::vector<int>{1005, 1006}));
    auto listed = listed_orders(gateway);
    std::vector<std::string> ids;
    for (const auto& [id, doc] : listed) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<std::string>{"1003", "1005", "1006", "11"}));
    EXPECT_EQ(listed["1003"]["quantity"], 5);
    EXPECT_EQ(listed["1003"]["limit_price"], 199.5);
    EXPECT_EQ(listed["11"]["quantity"], 10);
}

TEST(CliIbkrElsewhere, ARejectedIdIsNeverUsedAgain) {
    Gateway gateway([] {
        auto s = scenario();
        s.reject_symbols = {"TSLA"};
        return s;
    }());
    auto rejected = gateway.run({"buy", "TSLA", "1", "--limit", "150", "--submit"});
    EXPECT_EQ(rejected.exit_status, 1);
    EXPECT_EQ(messages(rejected.err),
              std::vector<std::string>{
                  "Order 1000 rejected: error 201: Order rejected - reason:The contract is not available for trading"});
    // Later runs, each with a connection of its own, go on above it.
    for (int expected : {1001, 1002}) {
        auto r = gateway.run({"buy", "AAPL", "1", "--limit", "150", "--submit"});
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.out, kConnecting + fmt::format("Order {} working\n", expected));
    }
    EXPECT_EQ(gateway.placed_ids(), (std::vector<int>{1000, 1001, 1002}));
}

// The gateway holds id 1000 as used (by another client's order, which this client's reads do not
// count), so it refuses the order: said as such, status 1, and not sent again under another id.
TEST(CliIbkrElsewhere, DuplicateOrderIdIsRefusedAndNotRetried) {
    const std::string text = "Refused by the gateway: order id 1000 was used before. Nothing was placed.";
    for (bool as_json : {false, true}) {
        SCOPED_TRACE(as_json ? "json" : "text");
        Gateway gateway(scenario({order(1000, 7, "Cancelled")}));
        std::vector<std::string> args = {"buy", "AAPL", "1", "--limit", "150", "--submit"};
        if (as_json) args.push_back("--json");
        auto r = gateway.run(args);
        EXPECT_EQ(r.exit_status, 1) << r.err;
        const auto lines = messages(r.err);
        ASSERT_FALSE(lines.empty());
        if (as_json) {
            json error = json::parse(lines.back(), nullptr, false);
            EXPECT_EQ(error["error"]["message"], text) << lines.back();
        } else {
            EXPECT_EQ(lines, std::vector<std::string>{text});
        }
        EXPECT_EQ(gateway.placed_ids(), std::vector<int>{1000});
    }
}

TEST(CliIbkrElsewhere, ClientIdOnTheCommandLineAndTheAdviceForOneInUse) {
    Gateway gateway([] {
        auto s = scenario();
        s.faults.reject_client_ids = {7};
        return s;
    }());
    // The configuration says 7, which the gateway refuses.
    auto refused = gateway.run({"orders"}, 7);
    EXPECT_EQ(refused.exit_status, 1);
    const auto lines = messages(refused.err);
    ASSERT_EQ(lines.size(), 2u) << refused.err;
    EXPECT_TRUE(lines[0].starts_with(fmt::format(
        "Connection failed: config error: Failed to connect to TWS/Gateway at 127.0.0.1:{} (client_id=7): handshake "
        "failed: the gateway rejected client id 7: error 326: ",
        gateway.port)))
        << lines[0];
    EXPECT_EQ(lines[1], "client id 7 is in use by another program: pass --client-id N");

    // --client-id stands in for the configuration's, before or after the command.
    for (const auto& args : {std::vector<std::string>{"--client-id", "8", "orders"},
                             std::vector<std::string>{"orders", "--client-id", "9"}}) {
        auto r = gateway.run(args, 7);
        EXPECT_EQ(r.exit_status, 0) << r.err;
    }
    std::vector<int> ids;
    for (const auto& r : gateway.received(kStartApi)) ids.push_back(std::stoi(r.fields.at(2)));
    EXPECT_EQ(ids, (std::vector<int>{7, 8, 9}));

    // A non-number is a usage error.
    auto bad = gateway.run({"orders", "--client-id", "x"}, 7);
    EXPECT_EQ(bad.exit_status, 2);
}

// An order another client id places shows up in a running watch within a re-read or two, and
// leaves it when that client cancels it; the watch's own live updates go on meanwhile.
TEST(CliIbkrElsewhere, WatchShowsOrdersPlacedAndCancelledElsewhere) {
    Gateway gateway(scenario({order(11, 0)}));
    testing::CliChild watch({QUENNET_CLI_PATH, "-c", gateway.config(2001), "orders", "--watch", "--json"},
                            testing::CliChild::Output::Redirected);
    auto last_orders = [&] {
        const auto lines = lines_of(watch.out());
        std::vector<std::string> ids;
        if (lines.empty()) return ids;
        json doc = json::parse(lines.back(), nullptr, false);
        if (doc.is_discarded()) return ids;
        for (const auto& o : doc["orders"]) ids.push_back(o["order_id"].get<std::string>());
        return ids;
    };
    auto shows = [&](std::vector<std::string> ids) {
        return watch.wait_for([&](const std::string&) { return last_orders() == ids; }, 10s);
    };
    ASSERT_TRUE(shows({"11"})) << watch.out() << watch.err();

    auto placed = gateway.run({"buy", "AAPL", "1", "--limit", "150", "--submit"}, 2002);
    ASSERT_EQ(placed.exit_status, 0) << placed.err;
    EXPECT_EQ(placed.out, kConnecting + "Order 1000 working\n");
    EXPECT_TRUE(shows({"11", "1000"})) << watch.out();

    auto cancelled = gateway.run({"cancel", "1000", "--submit"}, 2002);
    ASSERT_EQ(cancelled.exit_status, 0) << cancelled.err;
    EXPECT_TRUE(shows({"11"})) << watch.out();

    watch.signal(SIGINT);
    const auto status = watch.wait_exit(5s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << watch.err();
}

}  // namespace
}  // namespace quennet
