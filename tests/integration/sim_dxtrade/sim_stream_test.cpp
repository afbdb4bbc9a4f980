// The simulator's Atmosphere stream: upgrade checks, handshake, framing rules, the burst,
// account switching, client frames and the stream fault switches.

#include "support.hpp"
#include "support/wait.hpp"

#include <algorithm>
#include <functional>
#include <regex>
#include <thread>

namespace quennet::test {
namespace {

using namespace std::chrono_literals;
using Kind = RawStream::Kind;

std::unique_ptr<RawStream> open_stream(const DxTradeSim& sim, const Login& l, const std::string& target = stream_target) {
    std::string error;
    auto s = RawStream::open(sim.port(), target, {{"Cookie", l.cookies()}}, &error);
    EXPECT_TRUE(s) << error;
    return s;
}

std::vector<std::string> types_of(const std::vector<std::string>& payloads) {
    std::vector<std::string> t;
    for (auto& p : payloads) t.push_back(json::parse(p).value("type", "?"));
    return t;
}

TEST(SimStream, UpgradeRefusals) {
    auto sim = start_sim();
    auto l = login(*sim);
    Headers upgrade = {{"Connection", "Upgrade"}, {"Upgrade", "websocket"}, {"Sec-WebSocket-Version", "13"},
                       {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}};
    auto with = [&](Headers extra) {
        auto h = upgrade;
        h.insert(h.end(), extra.begin(), extra.end());
        return h;
    };
    // No session cookie.
    EXPECT_EQ(raw_request(sim->port(), "GET", stream_target, upgrade).status, 401);
    // A framework older than 2.2.1.
    auto old = raw_request(sim->port(), "GET",
                           "/client/connector?X-Atmosphere-tracking-id=0&X-Atmosphere-Framework=2.2.0-javascript"
                           "&X-atmo-protocol=true",
                           with({{"Cookie", l.cookies()}}));
    EXPECT_EQ(old.status, 501);
    EXPECT_EQ(old.header("X-Atmosphere-error"), "Atmosphere Protocol version not supported.");
    // Another path, and an injected failure.
    EXPECT_EQ(raw_request(sim->port(), "GET", "/client/other", with({{"Cookie", l.cookies()}})).status, 404);
    sim->fail_endpoint("/client/connector", 503, "down", 1);
    EXPECT_EQ(raw_request(sim->port(), "GET", stream_target, with({{"Cookie", l.cookies()}})).status, 503);
    auto reqs = sim->requests();
    EXPECT_TRUE(reqs.back().websocket);
    EXPECT_EQ(reqs.back().query_param("Content-Type"), "text/x-gwt-rpc; charset=UTF-8");
    // Allowed without a session when the option says so.
    auto open_sim = start_sim(small_scenario(), {.require_session_for_stream = false});
    EXPECT_TRUE(RawStream::open(open_sim->port(), stream_target, {}));
}

TEST(SimStream, HandshakeThenOneUnitPerFrameWithUtf16Lengths) {
    auto sim = start_sim();
    sim->set_awkward_text(true);
    auto l = login(*sim);
    auto ws = open_stream(*sim, l);
    ASSERT_TRUE(ws);
    auto frames = ws->read_until_quiet(500ms);
    ASSERT_FALSE(frames.empty());
    ASSERT_EQ(sim->tracking_ids().size(), 1u);
    auto id = sim->tracking_ids()[0];
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_EQ(frames[0], "41|" + id + "|0|X|");
    std::vector<std::string> payloads;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        auto bar = frames[i].find('|');
        ASSERT_NE(bar, std::string::npos);
        auto payload = frames[i].substr(bar + 1);
        EXPECT_EQ(frames[i].substr(0, bar), std::to_string(utf16_units(payload))) << frames[i];
        payloads.push_back(payload);
    }
    std::vector<std::string> want = {"ACCOUNTS",      "ACCOUNT_METRICS", "ACCOUNT_METRICS",
                                     "POSITIONS",     "ORDERS",          "INSTRUMENTS",
                                     "INSTRUMENTS",   "USER_SETTINGS",   "ZAZO_DEFAULT_BROKERAGE_ROUTING",
                                     "SHORT_LOCATE_DESTINATIONS"};
    EXPECT_EQ(types_of(payloads), want);
    // The awkward message: its length counts the emoji as two units and the other letters as one.
    auto& awkward = frames[7];
    auto bytes = awkward.size() - awkward.find('|') - 1;
    EXPECT_LT(std::stoul(awkward), bytes);
    EXPECT_NE(awkward.find("Pipe | test – naïve café € 😀 | end"), std::string::npos);

    auto accounts = json::parse(payloads[0]);
    EXPECT_EQ(accounts["accountId"], 11);
    EXPECT_EQ(accounts["body"]["currentAccount"]["id"], 11);
    EXPECT_EQ(accounts["body"]["availableAccounts"].size(), 2u);
    EXPECT_EQ(json::parse(payloads[3])["body"][0]["uid"], "p1");

    // A literal check of the length rule: € is one unit, 😀 two.
    sim->push_payload("€😀|");
    EXPECT_EQ(ws->read(2s).text, "4|€😀|");
}

TEST(SimStream, ReconnectWithLearnedIdGetsNoHandshake) {
    auto sim = start_sim();
    auto l = login(*sim);
    auto ws = open_stream(*sim, l, "/client/connector?X-Atmosphere-tracking-id=0d6c5a2e-1111-4222-8333-444455556666"
                                   "&X-Atmosphere-Framework=2.3.2-javascript&X-atmo-protocol=true");
    ASSERT_TRUE(ws);
    auto first = ws->read(2s);
    ASSERT_EQ(first.kind, Kind::Message);
    EXPECT_EQ(json::parse(first.text.substr(first.text.find('|') + 1))["type"], "ACCOUNTS");
    EXPECT_EQ(sim->tracking_ids(), std::vector<std::string>{"0d6c5a2e-1111-4222-8333-444455556666"});
}

struct FramingCase {
    const char* name;
    sim::StreamFraming framing;
    friend void PrintTo(const FramingCase& c, std::ostream* os) { *os << c.name; }
};

class SimFraming : public ::testing::TestWithParam<FramingCase> {};

// Whatever the framing, the concatenated frames carry the same units as one-per-frame framing,
// no frame boundary falls inside a "digits|" length prefix, and frames keep to their size.
TEST_P(SimFraming, SameUnitsWhateverTheFraming) {
    auto& f = GetParam().framing;
    auto sim = start_sim();
    sim->set_awkward_text(true);
    auto plain_login = login(*sim);
    auto plain = open_stream(*sim, plain_login)->read_until_quiet(400ms);
    ASSERT_GE(plain.size(), 2u);
    std::string plain_text;
    for (std::size_t i = 1; i < plain.size(); ++i) plain_text += plain[i];

    sim->set_framing(f);
    auto l = login(*sim);
    auto frames = open_stream(*sim, l)->read_until_quiet(400ms);
    ASSERT_FALSE(frames.empty());
    std::string text;
    std::vector<std::size_t> cuts;  // where each frame ends in the joined text
    for (auto& fr : frames) cuts.push_back((text += fr).size());
    auto hs = "41|" + sim->tracking_ids()[1] + "|0|X|";
    ASSERT_TRUE(text.starts_with(hs));
    EXPECT_EQ(frames[0].starts_with(hs) && frames[0].size() > hs.size(), f.handshake_with_burst);
    auto units = cut_units(text.substr(hs.size()));
    EXPECT_EQ(units, cut_units(plain_text));  // the same payloads, byte for byte

    // Length prefixes in the joined text: [digits start, '|'] must not contain a cut.
    std::size_t pos = hs.size();
    for (auto& u : units) {
        auto bar = text.find('|', pos);
        for (auto c : cuts) EXPECT_FALSE(c > pos && c <= bar) << "cut inside the prefix at " << pos;
        pos = bar + 1 + u.size();
    }
    for (std::size_t i = 1; i < frames.size(); ++i) {
        if (f.split_units > 0) {
            // A piece holds at most split_units units of payload, plus the prefix it starts with.
            auto bar = frames[i].find('|');
            bool prefixed = bar != std::string::npos && bar > 0 &&
                            std::all_of(frames[i].begin(), frames[i].begin() + static_cast<long>(bar), ::isdigit);
            // (A code point is never cut, so an emoji fills a piece of one unit.)
            EXPECT_LE(utf16_units(frames[i]), std::max<std::size_t>(f.split_units, 2) + (prefixed ? bar + 1 : 0))
                << frames[i];
        } else if (!f.handshake_with_burst && i + 1 < frames.size()) {
            EXPECT_EQ(cut_units(frames[i]).size(), f.messages_per_frame);
        }
    }
}

sim::StreamFraming framing(std::size_t per, std::size_t split, bool joined) {
    sim::StreamFraming f;
    f.messages_per_frame = per;
    f.split_units = split;
    f.handshake_with_burst = joined;
    return f;
}

INSTANTIATE_TEST_SUITE_P(Cases, SimFraming,
                         ::testing::Values(FramingCase{"ThreePerFrame", framing(3, 0, false)},
                                         FramingCase{"SplitEvery5", framing(1, 5, false)},
                                         FramingCase{"SplitEvery1", framing(1, 1, false)},
                                         FramingCase{"HandshakeJoined", framing(2, 0, true)}),
                         [](const ::testing::TestParamInfo<FramingCase>& i) { return std::string(i.param.name); });

TEST(SimStream, UnframedAndUnprefixedHandshake) {
    auto sim = start_sim();
    sim::StreamFraming f;
    f.track_message_size = false;
    f.handshake_framed = false;
    f.client_heartbeat_ms = 60000;
    f.heartbeat_padding = "";
    sim->set_framing(f);
    auto l = login(*sim);
    auto frames = open_stream(*sim, l)->read_until_quiet(400ms);
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[0], sim->tracking_ids()[0] + "|60000||");
    EXPECT_EQ(json::parse(frames[1])["type"], "ACCOUNTS");
}

TEST(SimStream, CloseMidBurstDropsTheSocketWithoutCloseFrame) {
    auto sim = start_sim();
    sim->close_stream_after(3);
    auto l = login(*sim);
    Kind end{};
    auto frames = open_stream(*sim, l)->read_until_quiet(2s, &end);
    EXPECT_EQ(frames.size(), 4u);  // the handshake and three messages
    EXPECT_EQ(end, Kind::Error);
    EXPECT_TRUE(testing::wait_until([&] { return sim->open_streams() == 0; }));
}

TEST(SimStream, BurstDelayAndInterval) {
    auto sim = start_sim();
    sim->delay_endpoint("/client/connector", 300ms);
    sim->set_burst_interval(100ms);
    auto l = login(*sim);
    auto ws = open_stream(*sim, l);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(ws->read(1s).kind, Kind::Message);  // the handshake comes at once
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 250ms);
    EXPECT_EQ(ws->read(200ms).kind, Kind::TimedOut);  // the burst waits
    EXPECT_EQ(ws->read(1s).kind, Kind::Message);
    auto first = std::chrono::steady_clock::now();
    EXPECT_EQ(ws->read(1s).kind, Kind::Message);
    EXPECT_GE(std::chrono::steady_clock::now() - first, 80ms);
}

TEST(SimStream, HeartbeatsAfterSilence) {
    auto sim = start_sim();
    sim::StreamFraming f;
    f.server_heartbeat = 150ms;
    sim->set_framing(f);
    auto l = login(*sim);
    auto ws = open_stream(*sim, l);
    std::vector<std::string> frames;
    for (int i = 0; i < 40; ++i) {
        auto r = ws->read(1s);
        ASSERT_EQ(r.kind, Kind::Message);
        if (r.text == "1|X") break;
        frames.push_back(r.text);
    }
    EXPECT_EQ(frames.size(), 10u);  // the handshake and the burst came first
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(ws->read(1s).text, "1|X");
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 100ms);
}

TEST(SimStream, AccountSwitchReachesOpenAndNextStreams) {
    auto sim = start_sim();
    auto l = login(*sim);
    auto ws = open_stream(*sim, l);
    ws->read_until_quiet(300ms);
    auto r = raw_request(sim->port(), "POST", "/api/accounts/switch?accountId=22",
                         {{"X-CSRF-Token", l.csrf}, {"Cookie", l.cookies()}});
    ASSERT_EQ(r.status, 200);
    auto pushed = ws->read(2s);
    ASSERT_EQ(pushed.kind, Kind::Message);
    EXPECT_EQ(pushed.text.substr(pushed.text.find('|') + 1),
              R"({"type":"ACCOUNT_SWITCHED","accountId":"22","body":{"accountId":"22"}})");

    store_cookies(r, l.jar);
    auto next = open_stream(*sim, l)->read_until_quiet(300ms);
    ASSERT_GE(next.size(), 4u);
    auto accounts = json::parse(cut_units(next[1])[0]);
    EXPECT_EQ(accounts["body"]["currentAccount"]["id"], "22");
    EXPECT_EQ(accounts["accountId"], "22");
    auto positions = json::parse(cut_units(next[4])[0]);
    EXPECT_EQ(positions["type"], "POSITIONS");
    EXPECT_EQ(positions["body"][0]["uid"], "p2");
}

TEST(SimStream, SaveUserSettingsIsRecordedAppliedAndEchoed) {
    auto sim = start_sim();
    auto l = login(*sim);
    auto ws = open_stream(*sim, l);
    ws->read_until_quiet(300ms);
    const std::string msg = R"({"body":{"settings":{"DEFAULT_ORDER_ROUTE_11 STOCK":"SMART"}},"type":"SAVE_USER_SETTINGS"})";
    ASSERT_TRUE(ws->write(msg));
    ASSERT_TRUE(sim->wait_for_stream_frames(1, 2s));
    auto frames = sim->stream_frames();
    EXPECT_EQ(frames[0].text, msg);
    EXPECT_EQ(frames[0].tracking_id, sim->tracking_ids()[0]);
    EXPECT_EQ(sim->user_settings()["DEFAULT_ORDER_ROUTE_11 STOCK"], "SMART");
    auto echo = ws->read(2s);
    ASSERT_EQ(echo.kind, Kind::Message);
    EXPECT_EQ(json::parse(cut_units(echo.text)[0]),
              json::parse(R"({"type":"USER_SETTINGS","accountId":11,"body":{"settings":{"DEFAULT_ORDER_ROUTE_11 STOCK":"SMART"}}})"));
}

TEST(SimStream, PushesRawFramesDropsAndAtmosphereClose) {
    auto sim = start_sim();
    auto l = login(*sim);
    auto a = open_stream(*sim, l);
    auto b = open_stream(*sim, l);
    a->read_until_quiet(300ms);
    b->read_until_quiet(300ms);
    EXPECT_EQ(sim->open_streams(), 2u);
    EXPECT_EQ(sim->push_frame("12|{\"a\":1}"), 2u);  // sent as is, even with a wrong length
    EXPECT_EQ(a->read(2s).text, "12|{\"a\":1}");
    EXPECT_EQ(b->read(2s).text, "12|{\"a\":1}");
    // Atmosphere's close notice closes the stream it names.
    auto id_b = sim->tracking_ids()[1];
    EXPECT_EQ(raw_request(sim->port(), "GET", "/client/connector?X-Atmosphere-Transport=close&X-Atmosphere-tracking-id=" + id_b, {}).status, 200);
    EXPECT_EQ(b->read(2s).kind, Kind::Error);
    EXPECT_TRUE(testing::wait_until([&] { return sim->open_streams() == 1; }));
    sim->drop_streams();
    EXPECT_EQ(a->read(2s).kind, Kind::Error);
    EXPECT_EQ(sim->push("X", json::object()), 0u);
}

}  // namespace
}  // namespace quennet::test

namespace quennet::test {
namespace {

TEST(SimStream, ScenarioChangesReachTheNextStream) {
    auto sim = start_sim();
    auto l = login(*sim);
    auto first = open_stream(*sim, l)->read_until_quiet(300ms);
    sim->update_scenario([](DxScenario& s) {
        s.burst_order = {"SHORT_LOCATE_DESTINATIONS", "ACCOUNTS"};
        s.short_locate_destinations = json::array({"LOC|1"});
    });
    auto second = open_stream(*sim, l)->read_until_quiet(300ms);
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(cut_units(second[1])[0],
              R"({"type":"SHORT_LOCATE_DESTINATIONS","accountId":11,"body":{"destinationCodes":["LOC|1"]}})");
    EXPECT_EQ(first.size(), 10u);
}

}  // namespace
}  // namespace quennet::test
