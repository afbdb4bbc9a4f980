// The real atmosphere.js 2.3.2 client (installed from npm by scripts/install-peers.sh) against the
// DXtrade simulator: it must learn the simulator's tracking id and receive every framed message
// intact, whatever the framing, including texts with '|' and non-ASCII characters.

#include "dxtrade_sim.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using quennet::sim::DxScenario;
using quennet::sim::DxTradeSim;
using quennet::sim::StreamFraming;

const std::string peers_dir = QUENNET_PEERS_DIR;
const std::string script = std::string(QUENNET_SOURCE_DIR) + "/tests/peer/atmosphere/atmosphere_client.js";

DxScenario scenario() {
    DxScenario s;
    s.username = "peer.user";
    s.password = "pa|ss wörd";
    s.accounts = json::array({{{"id", 1001}, {"accountCode", "P-1001"}, {"paperMoney", true}}});
    s.current_account = "1001";
    s.metrics["1001"] = {{"equity", 1000.5}};
    s.orders["1001"] = json::array({{{"orderId", 7}, {"instrument", "AAPL"}, {"status", "WORKING"}}});
    s.instruments = json::array({{{"id", 1}, {"symbol", "AAPL"}, {"description", "Apple | Inc. – “common”"}}});
    return s;
}

// Runs a command, collecting its standard output on a thread of its own.
class Child {
public:
    explicit Child(const std::string& command) : pipe_(popen(command.c_str(), "r")) {
        reader_ = std::thread([this] {
            if (!pipe_) return;
            char buf[4096];
            std::size_t n;
            while ((n = fread(buf, 1, sizeof buf, pipe_)) > 0) out_.append(buf, n);
        });
    }
    // Waits for the end; returns the exit status.
    int wait() {
        reader_.join();
        if (!pipe_) return -1;
        int status = pclose(pipe_);
        pipe_ = nullptr;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~Child() {
        if (reader_.joinable()) wait();
    }
    const std::string& output() const { return out_; }

private:
    FILE* pipe_;
    std::string out_;
    std::thread reader_;
};

std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct PeerCase {
    const char* name;
    StreamFraming framing;
    friend void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.name; }
};

class AtmospherePeer : public testing::TestWithParam<PeerCase> {};

TEST_P(AtmospherePeer, LearnsTrackingIdAndReceivesMessagesIntact) {
    ASSERT_TRUE(std::filesystem::exists(peers_dir + "/node_modules/atmosphere.js/package.json"))
        << "atmosphere.js is not installed in " << peers_dir << "; run scripts/install-peers.sh";
    const auto& param = GetParam();
    auto started = DxTradeSim::start(scenario());
    ASSERT_TRUE(started) << started.error();
    auto& sim = **started;
    sim.set_framing(param.framing);
    sim.set_awkward_text(true);

    auto s = scenario();
    Child node("timeout 40 node " + shell_quote(script) + " " + shell_quote(peers_dir) + " " + shell_quote(sim.base_url()) +
               " " + shell_quote(s.username) + " " + shell_quote(s.password));
    ASSERT_TRUE(sim.wait_for_open_streams(1, 20s)) << "atmosphere.js never opened the stream";

    const std::string pipes = R"({"type":"NOTE","accountId":"1001","body":{"text":"a|b||c|","n":"12|x"}})";
    const std::string wide = R"({"type":"NOTE","accountId":null,"body":{"text":"€ ü 😀 – 日本 | 🎉🎉"}})";
    EXPECT_EQ(sim.push_payload(pipes), 1u);
    EXPECT_EQ(sim.push_payload(wide), 1u);
    EXPECT_EQ(sim.push("QUOTE", json::array({{{"symbol", "AAPL"}, {"bid", 190.5}}}), 1001), 1u);
    if (param.framing.server_heartbeat.count() > 0) std::this_thread::sleep_for(300ms);  // let heartbeats flow
    sim.push("PEER_DONE", json::object());

    int status = node.wait();
    auto at = node.output().find("RESULT ");
    ASSERT_NE(at, std::string::npos) << node.output();
    auto result = json::parse(node.output().substr(at + 7), nullptr, false);
    ASSERT_FALSE(result.is_discarded()) << node.output();
    ASSERT_EQ(status, 0) << node.output();
    EXPECT_TRUE(result["opened"].get<bool>());
    EXPECT_TRUE(result["errors"].empty()) << result["errors"].dump();

    // The tracking id atmosphere.js learned is the one the simulator handed out.
    auto ids = sim.tracking_ids();
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(result["uuid"], ids[0]);

    // Burst and pushes arrive one by one, in order, byte for byte.
    std::vector<std::string> got;
    for (auto& m : result["messages"]) got.push_back(m.get<std::string>());
    std::vector<std::string> types;
    for (auto& m : got) types.push_back(json::parse(m).value("type", "?"));
    std::vector<std::string> want_types = {"ACCOUNTS", "ACCOUNT_METRICS", "POSITIONS", "ORDERS",
                                           "INSTRUMENTS", "INSTRUMENTS", "USER_SETTINGS",
                                           "ZAZO_DEFAULT_BROKERAGE_ROUTING", "SHORT_LOCATE_DESTINATIONS",
                                           "NOTE", "NOTE", "QUOTE"};
    ASSERT_EQ(types, want_types) << result["messages"].dump();
    EXPECT_EQ(json::parse(got[4])["body"][0]["description"], "Apple | Inc. – “common”");
    EXPECT_EQ(json::parse(got[5])["body"][0]["description"], "Pipe | test – naïve café € 😀 | end");
    EXPECT_EQ(got[9], pipes);
    EXPECT_EQ(got[10], wide);
    EXPECT_EQ(got[11], R"({"type":"QUOTE","accountId":1001,"body":[{"bid":190.5,"symbol":"AAPL"}]})");

    // What atmosphere.js sent: its usual query, and the close notice for the learned id.
    auto requests = sim.requests();
    auto upgrade = std::find_if(requests.begin(), requests.end(), [](auto& r) { return r.websocket; });
    ASSERT_NE(upgrade, requests.end());
    EXPECT_EQ(upgrade->path, "/client/connector");
    EXPECT_EQ(upgrade->query_param("X-Atmosphere-tracking-id"), "0");
    EXPECT_EQ(upgrade->query_param("X-Atmosphere-Framework"), "2.3.2-javascript");
    EXPECT_EQ(upgrade->query_param("X-Atmosphere-Transport"), "websocket");
    EXPECT_EQ(upgrade->query_param("X-Atmosphere-TrackMessageSize"), "true");
    EXPECT_TRUE(upgrade->query_param("X-atmo-protocol").has_value());
    auto close = std::find_if(requests.begin(), requests.end(), [](auto& r) {
        return !r.websocket && r.path == "/client/connector";
    });
    ASSERT_NE(close, requests.end());
    EXPECT_EQ(close->query_param("X-Atmosphere-Transport"), "close");
    EXPECT_EQ(close->query_param("X-Atmosphere-tracking-id"), ids[0]);
}

StreamFraming framing(std::size_t per_frame, std::size_t split, bool joined, long heartbeat_ms) {
    StreamFraming f;
    f.messages_per_frame = per_frame;
    f.split_units = split;
    f.handshake_with_burst = joined;
    f.server_heartbeat = std::chrono::milliseconds(heartbeat_ms);
    return f;
}

INSTANTIATE_TEST_SUITE_P(Framings, AtmospherePeer,
                         testing::Values(PeerCase{"OnePerFrame", framing(1, 0, false, 0)},
                                         PeerCase{"FourPerFrame", framing(4, 0, false, 0)},
                                         PeerCase{"SplitFrames", framing(1, 9, false, 0)},
                                         PeerCase{"HandshakeSharesFrame", framing(3, 0, true, 0)},
                                         PeerCase{"ServerHeartbeats", framing(1, 0, false, 40)}),
                         [](const testing::TestParamInfo<PeerCase>& i) { return std::string(i.param.name); });

}  // namespace
