// The connect sequence against the local simulator: account selection, reconnect, live-account
// guard, default stock route, and the event stream it hands over.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <variant>

#include "dxtrade/connect.hpp"
#include "dxtrade/mod/connector.hpp"
#include "sim_fixture.hpp"
#include "support/broker_events.hpp"
#include "support/wait.hpp"

namespace quennet::dxtrade {
namespace {

using namespace test;
using quennet::testing::read_events_until;
using quennet::testing::wait_until;
using Clock = std::chrono::steady_clock;

std::shared_ptr<DxTradeConnector> connector_of(const Connection& c) {
    return std::dynamic_pointer_cast<DxTradeConnector>(c.broker);
}

std::string save_settings(std::string_view account, std::string_view route) {
    return json{{"body", {{"settings", {{"DEFAULT_ORDER_ROUTE_" + std::string(account) + " STOCK", route}}}}},
                {"type", "SAVE_USER_SETTINGS"}}
        .dump();
}

TEST(DxTradeConnect, TheCurrentAccountIsSwitchedToWithoutReconnect) {
    auto sim = start();
    ASSERT_TRUE(sim);
    auto begin = Clock::now();
    auto conn = connect_with_credentials(config_for(*sim, "1001"), credentials(), fast());
    auto elapsed = Clock::now() - begin;
    ASSERT_TRUE(conn.has_value()) << conn.error().display();
    EXPECT_EQ(requests_to(*sim, "/api/accounts/switch").size(), 1u);
    EXPECT_EQ(sim->tracking_ids().size(), 1u);  // no second stream
    EXPECT_GE(elapsed, fast().switch_sleep + fast().drain_duration);
    const AccountState& s = conn->state;
    ASSERT_TRUE(s.current_account);
    EXPECT_EQ(s.current_account->id, "1001");
    EXPECT_EQ(s.connection_status, "Connected");
    EXPECT_EQ(s.accounts.size(), 4u);
    EXPECT_EQ(s.metrics->equity, 1000.5);
    EXPECT_EQ(s.positions.size(), 1u);
    EXPECT_EQ(s.orders.size(), 1u);
    EXPECT_EQ(s.short_locate_destinations, (std::vector<std::string>{"LOC1", "LOC2"}));
    ASSERT_EQ(s.short_locate_requests.size(), 1u);
    auto c = connector_of(*conn);
    EXPECT_EQ(c->account_id(), "1001");
    EXPECT_EQ(c->default_route(), "ROUTE-A");
    EXPECT_FALSE(c->allow_live());
}

TEST(DxTradeConnect, AnotherAccountIsSwitchedToAndTheStreamReconnected) {
    auto sim = start();
    ASSERT_TRUE(sim);
    auto conn = connect_with_credentials(config_for(*sim, "1002"), credentials(), fast());
    ASSERT_TRUE(conn.has_value()) << conn.error().display();
    ASSERT_EQ(sim->tracking_ids().size(), 2u);
    auto streams = requests_to(*sim, "/client/connector");
    ASSERT_EQ(streams.size(), 2u);
    // The second upgrade carries the cookie the switch answer set, and tracking id "0" again.
    EXPECT_EQ(streams[0].header("Cookie")->find("ACCOUNT_CONTEXT"), std::string::npos);
    EXPECT_NE(streams[1].header("Cookie")->find("ACCOUNT_CONTEXT="), std::string::npos);
    EXPECT_EQ(streams[1].query_param("X-Atmosphere-tracking-id"), "0");

    const AccountState& s = conn->state;
    ASSERT_TRUE(s.current_account);
    EXPECT_EQ(s.current_account->id, "1002");
    EXPECT_EQ(s.metrics->equity, 2000.25);
    ASSERT_EQ(s.positions.size(), 2u);
    // A fresh store: the instruments of the first stream are gone, and this stream's arrive after
    // the positions, so the symbol stays unknown.
    EXPECT_EQ(s.positions[0].symbol, std::nullopt);
    EXPECT_EQ(s.instruments.size(), 2u);
    auto c = connector_of(*conn);
    EXPECT_EQ(c->tracking_id(), sim->tracking_ids().at(1));
    EXPECT_EQ(c->account_id(), "1002");
    EXPECT_EQ(c->default_route(), "ROUTE-B");
}

TEST(DxTradeConnect, LiveAccountGuard) {
    struct Case {
        const char* name;
        std::optional<std::string> account;
        std::string current;  // the stream's current account
        bool allow_live;
        std::optional<std::string> error;
    };
    const std::string tail = ". Set allow_live = true to trade on live accounts.";
    std::vector<Case> cases = {
        {"live account", "2001", "1001", false,
         "live account guard: account 2001 is not a paper account (paperMoney=Some(false))" + tail},
        {"paper flag absent", "3001", "1001", false,
         "live account guard: account 3001 is not a paper account (paperMoney=None)" + tail},
        {"no account at all", std::nullopt, "", false,
         "live account guard: account unknown is not a paper account (paperMoney=None)" + tail},
        {"live account allowed", "2001", "1001", true, std::nullopt},
        {"no account at all, allowed", std::nullopt, "", true, std::nullopt},
    };
    for (const auto& c : cases) {
        sim::DxScenario s = scenario();
        s.current_account = c.current;
        auto sim = start(s);
        ASSERT_TRUE(sim);
        auto conn = connect_with_credentials(config_for(*sim, c.account, c.allow_live), credentials(), fast());
        if (c.error) {
            ASSERT_FALSE(conn.has_value()) << c.name;
            EXPECT_EQ(conn.error().kind(), ErrorKind::LiveAccountGuard) << c.name;
            EXPECT_EQ(conn.error().display(), *c.error) << c.name;
        } else {
            ASSERT_TRUE(conn.has_value()) << c.name << ": " << conn.error().display();
            EXPECT_TRUE(connector_of(*conn)->allow_live()) << c.name;
        }
    }
}

TEST(DxTradeConnect, NoAccountAnywhereMeansNoSwitchAndNoRoute) {
    sim::DxScenario s = scenario();
    s.current_account = "";
    auto sim = start(s);
    ASSERT_TRUE(sim);
    auto conn = connect_with_credentials(config_for(*sim, std::nullopt, true), credentials(), fast());
    ASSERT_TRUE(conn.has_value()) << conn.error().display();
    EXPECT_TRUE(requests_to(*sim, "/api/accounts/switch").empty());
    EXPECT_TRUE(sim->stream_frames().empty());
    auto c = connector_of(*conn);
    EXPECT_EQ(c->account_id(), std::nullopt);
    EXPECT_EQ(c->default_route(), std::nullopt);
    EXPECT_FALSE(conn->state.current_account);
}

TEST(DxTradeConnect, DefaultStockRoute) {
    struct Case {
        const char* name;
        std::optional<std::string> account;
        json routes;
        json settings;
        std::optional<std::string> frame;  // SAVE_USER_SETTINGS sent on the stream
        std::optional<std::string> route;  // the connector's default route
    };
    std::vector<Case> cases = {
        {"route from the defaults", "1001", json::parse(R"({"1001":{"STOCK":"ROUTE-A"}})"), json::object(),
         save_settings("1001", "ROUTE-A"), "ROUTE-A"},
        {"no defaults at all: SMART", "1001", json::object(), json::object(), save_settings("1001", "SMART"), "SMART"},
        {"defaults only for other asset types", std::nullopt, json::parse(R"({"1001":{"OPTION":"OPT-R"}})"),
         json::object(), save_settings("1001", "SMART"), "SMART"},
        {"the user already has the route", "1001", json::parse(R"({"1001":{"STOCK":"ROUTE-A"}})"),
         json::parse(R"({"DEFAULT_ORDER_ROUTE_1001 STOCK":"MINE"})"), std::nullopt, "ROUTE-A"},
        {"the setting for the current account counts even when the switch target differs", "GHOST",
         json::object(), json::parse(R"({"DEFAULT_ORDER_ROUTE_1001 STOCK":"MINE"})"), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        sim::DxScenario s = scenario();
        s.default_routes = c.routes;
        s.user_settings = c.settings;
        auto sim = start(s);
        ASSERT_TRUE(sim);
        ::testing::internal::CaptureStderr();  // the refused switch to GHOST prints its line
        auto conn = connect_with_credentials(config_for(*sim, c.account), credentials(), fast());
        ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(conn.has_value()) << c.name << ": " << conn.error().display();
        auto frames = sim->stream_frames();
        if (c.frame) {
            ASSERT_EQ(frames.size(), 1u) << c.name;
            EXPECT_EQ(frames[0].text, *c.frame) << c.name;
            EXPECT_EQ(frames[0].tracking_id, connector_of(*conn)->tracking_id()) << c.name;
            EXPECT_TRUE(requests_to(*sim, "/api/userSettings").empty()) << c.name;
        } else {
            EXPECT_TRUE(frames.empty()) << c.name;
        }
        EXPECT_EQ(connector_of(*conn)->default_route(), c.route) << c.name;
    }
}

TEST(DxTradeConnect, AFailedStreamWriteFallsBackToRest) {
    struct Case {
        const char* name;
        int rest_status;  // 0: the fallback succeeds
        std::string warning;
    };
    for (const auto& c : std::vector<Case>{
             {"fallback succeeds", 0, ""},
             {"fallback fails too", 500, "[connect] WARNING: Could not set default stock route via REST: "
                                         "{base}/api/userSettings: status code 500\n"},
         }) {
        sim::DxScenario s = scenario();
        auto sim = start(s);
        ASSERT_TRUE(sim);
        sim->close_stream_after(1);  // the stream ends right after ACCOUNTS: the write cannot go out
        if (c.rest_status) sim->fail_endpoint("/api/userSettings", c.rest_status, "down");
        ::testing::internal::CaptureStderr();
        auto conn = connect_with_credentials(config_for(*sim, "1001"), credentials(), fast());
        std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(conn.has_value()) << c.name << ": " << conn.error().display();
        EXPECT_TRUE(sim->stream_frames().empty()) << c.name;
        auto puts = requests_to(*sim, "/api/userSettings");
        ASSERT_EQ(puts.size(), 1u) << c.name;
        EXPECT_EQ(puts[0].method, "PUT");
        EXPECT_EQ(puts[0].header_names(), (std::vector<std::string>{"Host", "User-Agent", "Content-Type",
                                                                    "X-CSRF-Token", "Cookie", "Content-Length"}));
        EXPECT_EQ(puts[0].header("X-CSRF-Token"), "csrf-4f2a");
        // The routing defaults never arrived: SMART.
        EXPECT_EQ(puts[0].body, R"({"settings":{"DEFAULT_ORDER_ROUTE_1001 STOCK":"SMART"}})");
        std::string warning = c.warning;
        if (auto at = warning.find("{base}"); at != std::string::npos) warning.replace(at, 6, sim->base_url());
        if (warning.empty())
            EXPECT_EQ(sim->user_settings().value("DEFAULT_ORDER_ROUTE_1001 STOCK", ""), "SMART") << c.name;
        else
            EXPECT_NE(err.find(warning), std::string::npos) << c.name << ": " << err;
        EXPECT_EQ(connector_of(*conn)->default_route(), "SMART") << c.name;
    }
}

TEST(DxTradeConnect, ShortLocateRecordsSurviveTheReconnect) {
    sim::DxScenario scen = scenario();
    scen.push_account_switched = false;  // ACCOUNT_SWITCHED would clear the requests before the reconnect
    auto sim = start(scen);
    ASSERT_TRUE(sim);
    // Once the switch has been asked for, the next stream sends ACCOUNTS only.
    std::atomic<bool> stop{false};
    std::thread watcher([&] {
        while (!stop && requests_to(*sim, "/api/accounts/switch").empty()) std::this_thread::sleep_for(5ms);
        sim->close_stream_after(1);
    });
    auto conn = connect_with_credentials(config_for(*sim, "1002"), credentials(), fast());
    stop = true;
    watcher.join();
    ASSERT_TRUE(conn.has_value()) << conn.error().display();
    ASSERT_EQ(sim->tracking_ids().size(), 2u);
    const AccountState& s = conn->state;
    EXPECT_EQ(s.current_account->id, "1002");
    EXPECT_TRUE(s.positions.empty());  // the second stream sent ACCOUNTS only
    EXPECT_EQ(s.short_locate_destinations, (std::vector<std::string>{"LOC1", "LOC2"}));
    ASSERT_EQ(s.short_locate_requests.size(), 1u);
    EXPECT_EQ(s.short_locate_requests[0].id, "77");
}

TEST(DxTradeConnect, ShortLocateRecordsOfTheNewStreamWin) {
    auto sim = start();
    ASSERT_TRUE(sim);
    auto conn = connect_with_credentials(config_for(*sim, "1002"), credentials(), fast());
    ASSERT_TRUE(conn.has_value()) << conn.error().display();
    // Both streams list the same records; the new ones are kept, not doubled.
    EXPECT_EQ(conn->state.short_locate_destinations, (std::vector<std::string>{"LOC1", "LOC2"}));
    EXPECT_EQ(conn->state.short_locate_requests.size(), 1u);
}

TEST(DxTradeConnect, StreamFailuresEndTheConnect) {
    auto sim = start();
    ASSERT_TRUE(sim);
    sim->fail_endpoint("/client/connector", 401, "no");
    auto conn = connect_with_credentials(config_for(*sim, "1001"), credentials(), fast());
    ASSERT_FALSE(conn.has_value());
    EXPECT_EQ(conn.error().display(), "WebSocket error: The WebSocket handshake was declined by the remote peer");

    // The reconnect after the switch fails the same way.
    auto sim2 = start();
    ASSERT_TRUE(sim2);
    std::thread watcher([&] {
        while (requests_to(*sim2, "/api/accounts/switch").empty()) std::this_thread::sleep_for(5ms);
        sim2->fail_endpoint("/client/connector", 503, "busy");
    });
    auto again = connect_with_credentials(config_for(*sim2, "1002"), credentials(), fast());
    watcher.join();
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().kind(), ErrorKind::WebSocket);
}

TEST(DxTradeConnect, FramingVariantsGiveTheSameSnapshot) {
    struct Case {
        const char* name;
        sim::StreamFraming framing;
        bool awkward;
    };
    std::vector<Case> cases;
    cases.push_back({"one message per frame", {}, false});
    {
        sim::StreamFraming f;
        f.messages_per_frame = 3;
        f.handshake_with_burst = true;
        cases.push_back({"several per frame, handshake with the burst", f, true});
    }
    {
        sim::StreamFraming f;
        f.split_units = 17;
        cases.push_back({"messages split over frames", f, true});
    }
    {
        sim::StreamFraming f;
        f.handshake_framed = false;
        f.messages_per_frame = 2;
        cases.push_back({"unframed handshake", f, true});
    }
    for (const auto& c : cases) {
        auto sim = start();
        ASSERT_TRUE(sim);
        sim->set_framing(c.framing);
        sim->set_awkward_text(c.awkward);
        auto conn = connect_with_credentials(config_for(*sim, "1001"), credentials(), fast());
        ASSERT_TRUE(conn.has_value()) << c.name << ": " << conn.error().display();
        const AccountState& s = conn->state;
        EXPECT_EQ(connector_of(*conn)->tracking_id(), sim->tracking_ids().at(0)) << c.name;
        EXPECT_EQ(s.accounts.size(), 4u) << c.name;
        EXPECT_EQ(s.positions.size(), 1u) << c.name;
        EXPECT_EQ(s.orders.size(), 1u) << c.name;
        EXPECT_EQ(s.metrics->equity, 1000.5) << c.name;
        EXPECT_EQ(s.user_settings.size(), 0u) << c.name;
        EXPECT_EQ(s.default_routes.size(), 2u) << c.name;
        EXPECT_EQ(s.short_locate_requests.size(), 1u) << c.name;
        bool pipe = false;
        for (const auto& i : s.instruments)
            if (i.symbol == "PIPE.TEST") pipe = true;
        EXPECT_EQ(pipe, c.awkward) << c.name;
        EXPECT_EQ(s.instruments.size(), c.awkward ? 3u : 2u) << c.name;
    }
}

TEST(DxTradeConnect, TheEventStreamCarriesLaterMessagesAndEndsWithTheSocket) {
    auto sim = start();
    ASSERT_TRUE(sim);
    auto conn = connect_with_credentials(config_for(*sim, "1001"), credentials(), fast());
    ASSERT_TRUE(conn.has_value()) << conn.error().display();
    auto started = conn->start_event_stream();
    ASSERT_TRUE(started.has_value());
    auto& rx = started->events;

    ASSERT_EQ(sim->push("ACCOUNT_METRICS", json{{"allMetrics", {{"equity", 42.0}}}}, 1001), 1u);
    ASSERT_EQ(sim->push("QUOTE", json::parse(R"([{"symbol":"A|B €","bid":1.5}])")), 1u);
    auto got = read_events_until(rx, [](const std::vector<BrokerEvent>& seen) { return seen.size() >= 3; }, 3s);
    // The echo of SAVE_USER_SETTINGS was waiting in the socket; then the pushed messages.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<event::UserSettings>(got[0]));
    ASSERT_TRUE(std::holds_alternative<event::AccountMetrics>(got[1]));
    EXPECT_EQ(std::get<event::AccountMetrics>(got[1]).metrics.equity, 42.0);
    ASSERT_TRUE(std::holds_alternative<event::PriceUpdate>(got[2]));
    EXPECT_EQ(std::get<event::PriceUpdate>(got[2]).quote.symbol, "A|B €");

    // Silence brings Idle events; the end of the socket ends the channel.
    auto r = rx.recv_timeout(1s);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(std::holds_alternative<event::Idle>(*r));
    sim->drop_streams();
    for (;;) {
        auto next = rx.recv_timeout(2s);
        if (!next) {
            EXPECT_EQ(next.error(), RecvError::Disconnected);
            break;
        }
    }
    started->thread.join();
}

TEST(DxTradeConnect, ReleasingTheConnectionClosesTheStream) {
    auto sim = start();
    ASSERT_TRUE(sim);
    {
        auto conn = connect_with_credentials(config_for(*sim, "1001"), credentials(), fast());
        ASSERT_TRUE(conn.has_value()) << conn.error().display();
        EXPECT_EQ(sim->open_streams(), 1u);
    }
    wait_until([&] { return sim->open_streams() == 0; });
    EXPECT_EQ(sim->open_streams(), 0u);
}

}  // namespace
}  // namespace quennet::dxtrade
