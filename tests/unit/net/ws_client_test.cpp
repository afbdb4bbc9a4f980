#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "net/ws_client.hpp"
#include "raw_ws.hpp"

namespace quennet::net {
namespace {

using namespace std::chrono_literals;
using test::RawRequest;
using test::RawServer;
using test::accept_upgrade;
using test::frame_header;
using test::read_client_frame;

WsConnectRequest request_for(const RawServer& server) {
    WsConnectRequest r;
    r.url = "ws://127.0.0.1:" + std::to_string(server.port()) + "/client/connector?a=1&b=%2F";
    r.host = "127.0.0.1:" + std::to_string(server.port());
    r.headers = {{"Cookie", "JSESSIONID=abc; t=1"}, {"Origin", "http://127.0.0.1"}, {"Connection", "Upgrade"},
                 {"Upgrade", "websocket"},          {"Sec-WebSocket-Version", "13"}, {"Sec-WebSocket-Key", ""}};
    r.connect_timeout = 2s;
    return r;
}

TEST(WsClient, SendsTheUpgradeHeadersInTheGivenOrder) {
    std::promise<RawRequest> received;
    RawServer server([&](int fd) {
        received.set_value(accept_upgrade(fd));
        test::read_until(fd, "never");  // hold the connection until the client drops it
    });
    auto ws = WsClient::connect(request_for(server));
    ASSERT_TRUE(ws.has_value()) << ws.error();
    RawRequest seen = received.get_future().get();
    ws->close();
    EXPECT_EQ(seen.request_line, "GET /client/connector?a=1&b=%2F HTTP/1.1");
    EXPECT_EQ(seen.names(), (std::vector<std::string>{"Host", "Cookie", "Origin", "Connection", "Upgrade",
                                                      "Sec-WebSocket-Version", "Sec-WebSocket-Key"}));
    EXPECT_EQ(seen.header("Host"), "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(seen.header("Cookie"), "JSESSIONID=abc; t=1");
    EXPECT_EQ(seen.header("Connection"), "Upgrade");
    EXPECT_EQ(seen.header("Sec-WebSocket-Key").size(), 24u);  // 16 random bytes in Base64
}

TEST(WsClient, ATimeOutInsideAMessageKeepsTheStreamIntact) {
    const std::string payload(3000, 'x');
    RawServer server([&](int fd) {
        accept_upgrade(fd);
        std::string frame = frame_header(0x1, payload.size()) + payload;
        test::write_all(fd, frame.substr(0, 1000));
        std::this_thread::sleep_for(350ms);
        test::write_all(fd, frame.substr(1000));
        test::write_all(fd, frame_header(0x1, 7) + "second|");
        std::string echo = read_client_frame(fd);
        test::write_all(fd, frame_header(0x1, echo.size()) + echo);
        test::write_all(fd, frame_header(0x8, 2) + "\x03\xe8");
        read_client_frame(fd);  // the client's answering close frame; then the server closes
    });
    auto ws = WsClient::connect(request_for(server));
    ASSERT_TRUE(ws.has_value()) << ws.error();

    int timeouts = 0;
    WsRead r;
    for (;;) {
        r = ws->read(100ms);
        if (r.kind != WsRead::Kind::TimedOut) break;
        ++timeouts;
    }
    EXPECT_GE(timeouts, 2);
    ASSERT_EQ(r.kind, WsRead::Kind::Text) << r.error;
    EXPECT_EQ(r.data, payload);

    r = ws->read(1s);
    ASSERT_EQ(r.kind, WsRead::Kind::Text);
    EXPECT_EQ(r.data, "second|");

    ASSERT_TRUE(ws->write_text("{\"type\":\"€|😀\"}").has_value());
    r = ws->read(1s);
    ASSERT_EQ(r.kind, WsRead::Kind::Text);
    EXPECT_EQ(r.data, "{\"type\":\"€|😀\"}");

    EXPECT_EQ(ws->read(1s).kind, WsRead::Kind::Close);
}

// One frame of a message sent in pieces: the first carries the opcode, the rest are
// continuations; only the last has the FIN bit.
std::string fragment(bool first, bool fin, std::string_view payload) {
    std::string frame = frame_header(first ? 0x1 : 0x0, payload.size()) + std::string(payload);
    if (!fin) frame[0] = static_cast<char>(frame[0] & 0x7F);
    return frame;
}

TEST(WsClient, MessagesComeWholeWithRoomAfterThem) {
    // A message far bigger than the first read's room, sent in many small frames, then small ones:
    // each read gives its message whole, followed by unused capacity a parser may read into.
    std::string big(300000, ' ');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    const std::vector<std::string> messages{"tiny", big, std::string(1000, 'q'), std::string(1023, 'r'), "end"};
    RawServer server([&](int fd) {
        accept_upgrade(fd);
        for (const std::string& m : messages) {
            const std::size_t piece = 4000;
            for (std::size_t at = 0; at == 0 || at < m.size(); at += piece) {
                const bool fin = at + piece >= m.size();
                test::write_all(fd, fragment(at == 0, fin, std::string_view(m).substr(at, piece)));
            }
        }
        test::read_until(fd, "never");
    });
    auto ws = WsClient::connect(request_for(server));
    ASSERT_TRUE(ws.has_value()) << ws.error();
    for (const std::string& m : messages) {
        WsRead r = ws->read(2s);
        ASSERT_EQ(r.kind, WsRead::Kind::Text) << r.error;
        EXPECT_EQ(r.data.size(), m.size());
        EXPECT_TRUE(r.data == m);
        EXPECT_GE(r.data.capacity() - r.data.size(), kWsReadSlack) << m.size();
    }
    ws->close();
}

TEST(WsClient, ADroppedConnectionIsAReadErrorAndCloseStopsReads) {
    RawServer server([&](int fd) {
        accept_upgrade(fd);
        std::this_thread::sleep_for(100ms);
    });  // the socket is closed without a close frame
    auto ws = WsClient::connect(request_for(server));
    ASSERT_TRUE(ws.has_value()) << ws.error();
    EXPECT_EQ(ws->read(2s).kind, WsRead::Kind::Error);

    RawServer quiet([&](int fd) {
        accept_upgrade(fd);
        test::read_until(fd, "never");
    });
    auto second = WsClient::connect(request_for(quiet));
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_EQ(second->read(50ms).kind, WsRead::Kind::TimedOut);
    second->close();
    EXPECT_FALSE(second->is_open());
    EXPECT_EQ(second->read(50ms).kind, WsRead::Kind::Error);
    EXPECT_FALSE(second->write_text("x").has_value());
}

TEST(WsClient, ConnectFailuresCarryTheLibraryText) {
    WsConnectRequest r;
    r.url = "ws://127.0.0.1:" + std::to_string(test::closed_port()) + "/client/connector";
    r.host = "127.0.0.1";
    r.connect_timeout = 2s;
    auto refused = WsClient::connect(r);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Connection refused");

    RawServer declined([](int fd) {
        test::read_http_request(fd);
        test::write_all(fd, "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n");
    });
    auto answer = WsClient::connect(request_for(declined));
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "The WebSocket handshake was declined by the remote peer");
}

TEST(WsClient, ParsesStreamUrls) {
    struct Case {
        const char* url;
        bool ok;
        bool tls;
        const char* host;
        int port;
        const char* target;
    };
    for (auto c : std::vector<Case>{
             {"ws://127.0.0.1:8080/client/connector?x=1", true, false, "127.0.0.1", 8080, "/client/connector?x=1"},
             {"wss://trade.example.com/client/connector", true, true, "trade.example.com", 443, "/client/connector"},
             {"ws://host", true, false, "host", 80, "/"},
             {"ws://[::1]:9000/a", true, false, "::1", 9000, "/a"},
             {"http://host/a", false, false, "", 0, ""},
             {"host:8080/client/connector", false, false, "", 0, ""},
             {"ws://host:99999/a", false, false, "", 0, ""},
             {"ws:///a", false, false, "", 0, ""},
         }) {
        auto url = parse_ws_url(c.url);
        ASSERT_EQ(url.has_value(), c.ok) << c.url;
        if (!c.ok) continue;
        EXPECT_EQ(url->tls, c.tls) << c.url;
        EXPECT_EQ(url->host, c.host) << c.url;
        EXPECT_EQ(url->port, c.port) << c.url;
        EXPECT_EQ(url->target, c.target) << c.url;
    }
}

}  // namespace
}  // namespace quennet::net
