// The simulator's order endpoints: what it accepts, each way it refuses an order, the answer
// without ids, and a broken order request; with what the stream carries afterwards.

#include "support.hpp"

#include <optional>

namespace quennet::test {
namespace {

using namespace std::chrono_literals;
using Kind = RawStream::Kind;

// The small scenario plus a quote for AAPL, a closable AAPL position, and the order switches
// read from their JSON form, as a scenario file gives them.
DxScenario order_scenario(const json& switches) {
    auto read = DxScenario::from_json(switches);
    EXPECT_TRUE(read) << read.error();
    DxScenario s = small_scenario();
    s.buying_power = read->buying_power;
    s.market_open = read->market_open;
    s.order_answer_ids = read->order_answer_ids;
    s.market_data = {{"AAPL", {{"quote", {{"markPrice", 150.0}}}}}};
    s.positions["11"] = json::array(
        {{{"positionKey", {{"positionCode", "AAPL-11"}, {"symbol", "AAPL"}}}, {"symbol", "AAPL"}, {"quantity", 5}}});
    s.push_delay = 50ms;
    return s;
}

json order_body(const std::string& side, double quantity, const std::string& type, std::optional<double> limit,
                const std::string& effect = "OPENING", const std::string& symbol = "AAPL") {
    json body = {{"accountId", "11"},
                 {"orderSide", side},
                 {"orderType", type},
                 {"timeInForce", "DAY"},
                 {"requestId", "req-1"},
                 {"quantity", quantity},
                 {"legs", json::array({{{"symbol", symbol}, {"positionEffect", effect}}})}};
    if (limit) body["limitPrice"] = *limit;
    return body;
}

const json close_body = {{"positionKey", {{"accountId", "11"}, {"positionCode", "AAPL-11"}}}, {"requestId", "req-1"}};

RawReply post(const DxTradeSim& sim, const Login& l, const std::string& path, const json& body) {
    return raw_request(sim.port(), "POST", path,
                       {{"Content-Type", "application/json"}, {"X-CSRF-Token", l.csrf}, {"Cookie", l.cookies()}},
                       body.dump());
}

std::unique_ptr<RawStream> quiet_stream(const DxTradeSim& sim, const Login& l) {
    std::string error;
    auto s = RawStream::open(sim.port(), stream_target, {{"Cookie", l.cookies()}}, &error);
    EXPECT_TRUE(s) << error;
    if (s) s->read_until_quiet(300ms);
    return s;
}

std::size_t requests_for(const DxTradeSim& sim, const std::string& path) {
    std::size_t n = 0;
    for (auto& r : sim.requests()) n += r.path == path ? 1 : 0;
    return n;
}

constexpr const char* kSingle = "/api/orders/single";
constexpr const char* kClose = "/api/positions/close";

struct OrderCase {
    const char* name;
    json switches;
    const char* path;
    json body;
    int status;
    const char* answer;
    const char* pushed_status;  // the status of the order the stream then carries; nullptr: nothing pushed
};

TEST(SimOrders, AcceptsAndRefusesOrdersWithTheStreamFollowing) {
    const std::vector<OrderCase> cases = {
        {"accepted within the buying power", {{"buying_power", 1500}}, kSingle,
         order_body("BUY", 10, "LIMIT", 150.0), 200,
         R"({"orderChainId":700001,"orderId":700001,"requestId":"req-1","status":"WORKING"})", "WORKING"},
        {"unknown symbol", json::object(), kSingle, order_body("BUY", 1, "MARKET", std::nullopt, "OPENING", "ZZZ"), 400,
         R"({"errorCode":"INSTRUMENT_NOT_FOUND","errorMessage":"Unknown symbol ZZZ"})", nullptr},
        {"limit order over the buying power", {{"buying_power", 1000}}, kSingle, order_body("BUY", 10, "LIMIT", 150.5),
         400,
         R"({"errorCode":"INSUFFICIENT_BUYING_POWER","errorMessage":"Insufficient buying power: the order needs 1505.00 and 1000.00 is available"})",
         nullptr},
        {"market sell valued at the mark price", {{"buying_power", 999.5}}, kSingle,
         order_body("SELL", -10, "MARKET", std::nullopt), 400,
         R"({"errorCode":"INSUFFICIENT_BUYING_POWER","errorMessage":"Insufficient buying power: the order needs 1500.00 and 999.50 is available"})",
         nullptr},
        {"closing leg is not checked", {{"buying_power", 10}}, kSingle,
         order_body("SELL", -5, "MARKET", std::nullopt, "CLOSING"), 200,
         R"({"orderChainId":700001,"orderId":700001,"requestId":"req-1","status":"COMPLETED"})", "COMPLETED"},
        {"market closed for an order", {{"market_open", false}}, kSingle, order_body("BUY", 1, "LIMIT", 1.0), 400,
         R"({"errorCode":"MARKET_CLOSED","errorMessage":"The market is closed for AAPL"})", nullptr},
        {"market closed for a position close", {{"market_open", false}}, kClose, close_body, 400,
         R"({"errorCode":"MARKET_CLOSED","errorMessage":"The market is closed for AAPL"})", nullptr},
        {"order answered without ids", {{"order_answer_ids", false}}, kSingle, order_body("BUY", 2, "LIMIT", 99.0),
         200, R"({"status":"RECEIVED"})", "WORKING"},
        {"position close answered without ids", {{"order_answer_ids", false}}, kClose, close_body, 200,
         R"({"status":"RECEIVED"})", "COMPLETED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sim = start_sim(order_scenario(c.switches));
        auto l = login(*sim);
        auto ws = quiet_stream(*sim, l);
        ASSERT_TRUE(ws);
        auto reply = post(*sim, l, c.path, c.body);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.answer);
        EXPECT_EQ(requests_for(*sim, c.path), 1u);
        if (!c.pushed_status) {
            EXPECT_EQ(ws->read(400ms).kind, Kind::TimedOut);
            continue;
        }
        // The stream carries the order with both ids whatever the answer held.
        auto pushed = ws->read(2s);
        ASSERT_EQ(pushed.kind, Kind::Message);
        auto orders = json::parse(cut_units(pushed.text)[0]);
        EXPECT_EQ(orders["type"], "ORDERS");
        ASSERT_EQ(orders["body"].size(), 1u);
        EXPECT_EQ(orders["body"][0]["orderId"], 700001);
        EXPECT_EQ(orders["body"][0]["clientOrderId"], "req-1");
        EXPECT_EQ(orders["body"][0]["status"], c.pushed_status);
    }
}

TEST(SimOrders, PreCheckReportsTheBuyingPowerAndIsNotRefused) {
    for (auto [switches, metrics] : std::vector<std::pair<json, const char*>>{
             {{{"buying_power", 100}, {"market_open", false}},
              R"({"buyingPower":100.0,"commission":0.0,"initialMarginChange":750.0})"},
             {json::object(), R"({"commission":0.0,"initialMarginChange":750.0})"}}) {
        auto sim = start_sim(order_scenario(switches));
        auto l = login(*sim);
        auto reply = post(*sim, l, "/api/prospectiveMetrics/orders/single", order_body("BUY", 10, "LIMIT", 150.0));
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(json::parse(reply.body)["metrics"].dump(), metrics);
    }
}

TEST(SimOrders, ABrokenOrderRequestIsRecordedOnceAndPlacesNothing) {
    for (auto how : {sim::Breakage::Reset, sim::Breakage::Close}) {
        auto sim = start_sim(order_scenario(json::object()));
        auto l = login(*sim);
        auto ws = quiet_stream(*sim, l);
        ASSERT_TRUE(ws);
        sim->break_endpoint(kSingle, how, 1);
        auto broken = post(*sim, l, kSingle, order_body("BUY", 1, "LIMIT", 10.0));
        EXPECT_EQ(broken.status, 0);
        EXPECT_EQ(requests_for(*sim, kSingle), 1u);
        EXPECT_EQ(ws->read(400ms).kind, Kind::TimedOut);
        // The next order is the first one the platform places.
        auto next = post(*sim, l, kSingle, order_body("BUY", 1, "LIMIT", 10.0));
        EXPECT_EQ(next.status, 200);
        auto pushed = ws->read(2s);
        ASSERT_EQ(pushed.kind, Kind::Message);
        auto orders = json::parse(cut_units(pushed.text)[0]);
        ASSERT_EQ(orders["body"].size(), 1u);
        EXPECT_EQ(orders["body"][0]["orderId"], 700001);
    }
}

}  // namespace
}  // namespace quennet::test
