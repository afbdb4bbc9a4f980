#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "../net/raw_ws.hpp"
#include "dxtrade/ws/frames.hpp"
#include "dxtrade/ws/stream.hpp"

namespace quennet::dxtrade {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kId1 = "11111111-1111-4111-8111-111111111111";
constexpr const char* kId2 = "22222222-2222-4222-8222-222222222222";

std::string framed(std::string_view payload) { return std::to_string(utf16_length(payload)) + "|" + std::string(payload); }
std::string handshake(std::string_view id) { return framed(std::string(id) + "|0|X|"); }

const std::string kAccounts =
    R"({"type":"ACCOUNTS","body":{"currentAccount":{"id":"A1","paperMoney":true},"availableAccounts":[{"id":"A1","paperMoney":true},{"id":"A2","paperMoney":false}]}})";
std::string metrics(double equity) {
    return R"({"type":"ACCOUNT_METRICS","accountId":"A1","body":{"allMetrics":{"equity":)" + std::to_string(equity) +
           "}}}";
}
const std::string kSettings = R"({"type":"USER_SETTINGS","body":{"settings":{"k":"v|w"}}})";

// A stream server that plays a script of timed frames, then holds the connection and notes when
// the client goes away.
class ScriptServer {
public:
    struct Step {
        std::chrono::milliseconds delay;
        std::string frame;  // text frame payload; empty: close the connection without a close frame
    };

    explicit ScriptServer(std::vector<Step> steps)
        : steps_(std::move(steps)), server_([this](int fd) { serve(fd); }) {}

    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }
    bool wait_client_gone(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return gone_cv_.wait_for(lock, timeout, [&] { return gone_; });
    }
    test::RawRequest upgrade() {
        std::lock_guard lock(mutex_);
        return upgrade_;
    }

private:
    void serve(int fd) {
        test::RawRequest req = test::accept_upgrade(fd);
        {
            std::lock_guard lock(mutex_);
            upgrade_ = req;
        }
        for (const Step& s : steps_) {
            std::this_thread::sleep_for(s.delay);
            if (s.frame.empty()) return;
            if (!test::write_all(fd, test::text_frame(s.frame))) break;
        }
        test::read_until(fd, "never-sent");
        std::lock_guard lock(mutex_);
        gone_ = true;
        gone_cv_.notify_all();
    }

    std::vector<Step> steps_;
    std::mutex mutex_;
    std::condition_variable gone_cv_;
    bool gone_ = false;
    test::RawRequest upgrade_;
    test::RawServer server_;
};

DxTradeOptions fast_options() {
    DxTradeOptions o;
    o.stream_connect_timeout = 2s;
    o.first_burst_wait = 3s;
    o.after_accounts_wait = 300ms;
    o.event_read_timeout = 100ms;
    return o;  // connect_read_timeout stays 15 s: reads must still end at the phase deadlines
}

// The store after feeding `frames` through one splitter, each frame given as a string whose
// unused capacity the parser may read (in place) or as bare text (parsed from a copy).
AccountState state_after(const std::vector<std::string>& frames, bool in_place) {
    AccountState state = AccountState::create();
    FrameSplitter splitter;
    for (const std::string& frame : frames) {
        ParsedFrame parsed = in_place ? parse_frame(splitter, simdjson::padded_string_view(frame))
                                      : parse_frame(splitter, std::string_view(frame));
        apply_events(state, std::move(parsed.events));
    }
    return state;
}

TEST(StreamTransport, MessagesParsedWhereTheyLieGiveWhatCopiesGive) {
    // A big order list (past the parser's usual room), cut over three frames, between small
    // messages: some end a frame, some have another message behind them, one is not JSON.
    std::string orders = R"({"type":"ORDERS","body":[)";
    for (int i = 0; i < 2000; ++i) {
        if (i > 0) orders += ',';
        orders += R"({"orderId":)" + std::to_string(i) + R"(,"instrument":"SYM)" + std::to_string(i % 7) +
                  R"(","quantity":)" + std::to_string(i % 5 - 2) + R"(.5,"legs":[{"price":1.25}],"createdTime":)" +
                  std::to_string(1700000000000 + i) + "}";
    }
    orders += "]}";
    const std::string quote = R"({"type":"QUOTE","body":[{"symbol":"SYM1","bid":1.5,"ask":1.75,"date":1}]})";
    const std::string trade = R"({"type":"TRADE","body":[{"symbol":"SYM2","last":2.5,"time":2}]})";
    const std::string broken = R"({"type":"QUOTE","body":[{"symbol":"SYM3","bid":"x"}]})";
    const std::string whole = framed(orders);
    const std::size_t third = whole.size() / 3;
    std::vector<std::string> frames{handshake(kId1),
                                    framed(kAccounts) + framed(quote),
                                    framed(metrics(7.5)) + whole.substr(0, third),
                                    whole.substr(third, third),
                                    whole.substr(2 * third) + framed("not json") + framed(broken),
                                    framed(trade),
                                    framed(quote) + framed(kSettings)};
    for (std::string& f : frames) f.reserve(f.size() + 64);

    const AccountState copied = state_after(frames, false);
    const AccountState in_place = state_after(frames, true);
    ASSERT_EQ(copied.orders.size(), 2000u);
    EXPECT_EQ(in_place.orders, copied.orders);
    EXPECT_EQ(in_place.quotes, copied.quotes);
    EXPECT_EQ(in_place.quotes.size(), 2u);  // the broken quote list is dropped whole
    EXPECT_EQ(in_place.current_account, copied.current_account);
    EXPECT_EQ(in_place.metrics, copied.metrics);
    EXPECT_EQ(in_place.user_settings, copied.user_settings);
}

TEST(StreamTransport, OneParsedFrameServesEveryFrameAsFreshOnesWould) {
    const std::string quote = R"({"type":"QUOTE","body":[{"symbol":"SYM1","bid":1.5,"ask":1.75,"date":1}]})";
    const std::string trade = R"({"type":"TRADE","body":[{"symbol":"SYM2","last":2.5,"time":2}]})";
    const std::string broken = R"({"type":"QUOTE","body":[{"symbol":"SYM3","bid":1},{"symbol":"SYM4","bid":"x"}]})";
    std::vector<std::string> frames{handshake(kId1) + framed(kAccounts) + framed(quote),
                                    framed(quote) + framed(broken),  // the broken list adds nothing
                                    framed(broken) + framed(trade), framed("not json"), framed(metrics(2))};
    for (std::string& f : frames) f.reserve(f.size() + 64);

    FrameSplitter fresh_splitter, reused_splitter;
    ParsedFrame reused;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const ParsedFrame fresh = parse_frame(fresh_splitter, frames[i]);
        parse_frame_into(reused_splitter, simdjson::padded_string_view(frames[i]), reused);
        EXPECT_EQ(reused.events, fresh.events) << "frame " << i;
        EXPECT_EQ(reused.tracking_id, fresh.tracking_id) << "frame " << i;
        EXPECT_EQ(reused.had_accounts, fresh.had_accounts) << "frame " << i;
        if (i == 0) {
            EXPECT_TRUE(reused.had_accounts && reused.tracking_id == kId1);
        }
        if (i == 1 || i == 2) {
            ASSERT_EQ(reused.events.size(), 1u) << "frame " << i;
            const auto* update = std::get_if<event::PriceUpdate>(&reused.events[0]);
            ASSERT_NE(update, nullptr);
            EXPECT_EQ(update->quote.symbol, i == 1 ? "SYM1" : "SYM2");
        }
        if (i == 3) {
            EXPECT_TRUE(reused.events.empty());
        }
        AccountState state = AccountState::create();
        apply_events(state, std::move(reused.events));
        EXPECT_TRUE(reused.events.empty());
    }
}

TEST(StreamTransport, BuildsTheStreamRequestFromTheBaseUrl) {
    struct Case {
        const char* base;
        const char* url_start;
        const char* host;
    };
    for (auto c : std::vector<Case>{
             {"http://127.0.0.1:8080", "ws://127.0.0.1:8080/client/connector?", "127.0.0.1:8080"},
             {"https://trade.example.com/sub", "wss://trade.example.com/sub/client/connector?", "trade.example.com"},
             {"https://a.example/?r=http://b", "wss://a.example/?r=ws://b/client/connector?", "a.example"},
             {"localhost:9000/x", "localhost:9000/x/client/connector?", "localhost:9000"},
         }) {
        std::string url = stream_url(c.base);
        EXPECT_EQ(url.rfind(c.url_start, 0), 0u) << url;
        EXPECT_EQ(stream_host(c.base), c.host) << c.base;
    }
    EXPECT_EQ(stream_url("http://h:1"),
              "ws://h:1/client/connector?X-Atmosphere-tracking-id=0&X-Atmosphere-Framework=2.3.2-javascript"
              "&X-Atmosphere-Transport=websocket&X-Atmosphere-TrackMessageSize=true"
              "&Content-Type=text%2Fx-gwt-rpc%3B+charset%3DUTF-8&X-atmo-protocol=true&sessionState=dx-new"
              "&guest-mode=false");

    ScriptServer server({});
    auto stream = connect_stream(server.base_url(), "JSESSIONID=s1; t=2", [] {
        DxTradeOptions o = fast_options();
        o.first_burst_wait = 50ms;
        return o;
    }());
    ASSERT_TRUE(stream.has_value()) << stream.error().display();
    test::RawRequest up = server.upgrade();
    EXPECT_EQ(up.names(), (std::vector<std::string>{"Host", "Cookie", "Origin", "Connection", "Upgrade",
                                                    "Sec-WebSocket-Version", "Sec-WebSocket-Key"}));
    EXPECT_EQ(up.header("Host"), server.base_url().substr(7));
    EXPECT_EQ(up.header("Cookie"), "JSESSIONID=s1; t=2");
    EXPECT_EQ(up.header("Origin"), server.base_url());
}

TEST(StreamTransport, ConnectWaitPhases) {
    struct Case {
        const char* name;
        std::vector<ScriptServer::Step> steps;
        std::chrono::milliseconds min_elapsed, max_elapsed;
        std::string tracking_id;
        bool has_current;
        std::optional<double> equity;
        bool has_settings;
        std::chrono::milliseconds first_wait = 3s;
    };
    std::vector<Case> cases = {
        {"ACCOUNTS, then phase two for 300 ms; later frames stay unread",
         {{0ms, handshake(kId1)}, {30ms, metrics(100.5)}, {30ms, kAccounts}, {100ms, framed(kSettings)},
          {0ms, std::string(kId2) + "|0|X|"}, {600ms, framed(metrics(7))}},
         300ms, 900ms, kId1, true, 100.5, true},
        {"a later tracking id replaces the held one before ACCOUNTS",
         {{0ms, handshake(kId1)}, {20ms, handshake(kId2)}, {20ms, framed(kAccounts)}},
         300ms, 900ms, kId2, true, std::nullopt, false},
        {"phase two takes a tracking id only while none is held",
         {{0ms, framed(kAccounts)}, {20ms, handshake(kId2)}, {20ms, handshake(kId1)}},
         300ms, 900ms, kId2, true, std::nullopt, false},
        {"ACCOUNTS and more in one frame",
         {{0ms, handshake(kId1) + framed(kAccounts) + framed(metrics(3.25)) + framed(kSettings)}},
         300ms, 900ms, kId1, true, 3.25, true},
        {"ACCOUNTS split over two frames",
         {{0ms, framed(kAccounts).substr(0, 40)}, {50ms, framed(kAccounts).substr(40)}},
         350ms, 950ms, "", true, std::nullopt, false},
        {"no ACCOUNTS: the whole first wait",
         {{0ms, handshake(kId1)}, {10ms, framed(metrics(1))}},
         400ms, 900ms, kId1, false, 1.0, false, 400ms},
        {"server closes during the wait",
         {{0ms, handshake(kId1)}, {10ms, framed(metrics(2))}, {10ms, ""}},
         0ms, 500ms, kId1, false, 2.0, false},
    };
    for (const auto& c : cases) {
        ScriptServer server(c.steps);
        auto start = Clock::now();
        DxTradeOptions options = fast_options();
        options.first_burst_wait = c.first_wait;
        auto stream = connect_stream(server.base_url(), "", options);
        auto elapsed = Clock::now() - start;
        ASSERT_TRUE(stream.has_value()) << c.name << ": " << stream.error().display();
        EXPECT_GE(elapsed, c.min_elapsed) << c.name;
        EXPECT_LT(elapsed, c.max_elapsed) << c.name;
        EXPECT_EQ(stream->tracking_id, c.tracking_id) << c.name;
        EXPECT_EQ(stream->state.connection_status, "Connected") << c.name;
        EXPECT_EQ(stream->state.current_account.has_value(), c.has_current) << c.name;
        if (c.has_current) {
            EXPECT_EQ(stream->state.accounts.size(), 2u) << c.name;
        }
        std::optional<double> equity = stream->state.metrics ? stream->state.metrics->equity : std::nullopt;
        EXPECT_EQ(equity, c.equity) << c.name;
        EXPECT_EQ(stream->state.user_settings.contains("k"), c.has_settings) << c.name;
        if (c.has_settings) {
            EXPECT_EQ(stream->state.user_settings.at("k"), "v|w") << c.name;
        }
    }
}

TEST(StreamTransport, ConnectFailuresAreWebSocketErrors) {
    auto bad = connect_stream("localhost:9/x", "", fast_options());
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().display(), "WebSocket error: Failed to build WS request: relative URL without a base");

    test::RawServer refusing([](int fd) {
        test::read_http_request(fd);
        test::write_all(fd, "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n");
    });
    auto declined = connect_stream("http://127.0.0.1:" + std::to_string(refusing.port()), "", fast_options());
    ASSERT_FALSE(declined.has_value());
    EXPECT_EQ(declined.error().display(), "WebSocket error: The WebSocket handshake was declined by the remote peer");
}

template <class E>
bool holds(const std::expected<BrokerEvent, RecvError>& r) {
    return r.has_value() && std::holds_alternative<E>(*r);
}

TEST(EventStream, DeliversEventsAndIdleAndEndsWithTheSocket) {
    ScriptServer server({{0ms, handshake(kId1)}, {0ms, framed(kAccounts)}, {350ms, framed(metrics(5)) + framed(kSettings)},
                         {250ms, ""}});
    DxTradeOptions options = fast_options();
    options.after_accounts_wait = 10ms;
    auto stream = connect_stream(server.base_url(), "", options);
    ASSERT_TRUE(stream.has_value()) << stream.error().display();
    StartEventStream start = make_event_stream_starter(std::move(stream->socket), options);
    auto started = start();
    ASSERT_TRUE(started.has_value());
    EXPECT_FALSE(start().has_value());  // one shot

    Receiver<BrokerEvent>& rx = started->events;
    int idles = 0;
    std::vector<std::size_t> kinds;
    for (;;) {
        auto r = rx.recv_timeout(2s);
        if (!r) {
            EXPECT_EQ(r.error(), RecvError::Disconnected);
            break;
        }
        if (std::holds_alternative<event::Idle>(*r))
            ++idles;
        else
            kinds.push_back(r->index());
    }
    EXPECT_GE(idles, 3);  // ~350 ms of silence, then ~250 ms, at 100 ms each (some slack for a busy machine)
    EXPECT_EQ(kinds, (std::vector<std::size_t>{2, 10}));  // AccountMetrics, UserSettings
    started->thread.join();
}

TEST(EventStream, DroppingTheReceiverClosesTheSocket) {
    ScriptServer server({{0ms, handshake(kId1)}});
    DxTradeOptions options = fast_options();
    options.first_burst_wait = 30ms;
    auto stream = connect_stream(server.base_url(), "", options);
    ASSERT_TRUE(stream.has_value());
    StartEventStream start = make_event_stream_starter(std::move(stream->socket), options);
    auto started = start();
    ASSERT_TRUE(started.has_value());
    EXPECT_TRUE(holds<event::Idle>(started->events.recv_timeout(1s)));
    started->events = make_channel<BrokerEvent>().second;  // the reader's receiver is gone
    EXPECT_TRUE(server.wait_client_gone(1s));
    started->thread.join();
}

TEST(EventStream, ReleasingTheStarterUnusedClosesTheSocket) {
    ScriptServer server({{0ms, handshake(kId1)}});
    DxTradeOptions options = fast_options();
    options.first_burst_wait = 30ms;
    auto stream = connect_stream(server.base_url(), "", options);
    ASSERT_TRUE(stream.has_value());
    {
        StartEventStream start = make_event_stream_starter(std::move(stream->socket), options);
        EXPECT_FALSE(server.wait_client_gone(100ms));
    }
    EXPECT_TRUE(server.wait_client_gone(1s));
}

}  // namespace
}  // namespace quennet::dxtrade
