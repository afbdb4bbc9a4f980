#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "net/http_client.hpp"
#include "raw_server.hpp"

namespace quennet::net {
namespace {

using test::RawRequest;
using test::RawServer;

// Records every request and answers each with the same fixed response.
struct Recorder {
    std::mutex mutex;
    std::vector<RawRequest> requests;
    std::string response = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

    RawServer::Handler handler() {
        return [this](int fd) {
            RawRequest req = test::read_http_request(fd);
            std::string reply;
            {
                std::lock_guard lock(mutex);
                requests.push_back(req);
                reply = response;
            }
            test::write_all(fd, reply);
        };
    }
    RawRequest last() {
        std::lock_guard lock(mutex);
        return requests.back();
    }
};

HttpClient make_client() {
    HttpClientOptions options;
    options.user_agent = "UA/1";
    options.connect_timeout = std::chrono::milliseconds(2000);
    return HttpClient(options);
}

TEST(HttpClient, SendsTheHeaderListInOrderAndNothingElse) {
    struct Case {
        const char* name;
        HttpRequest request;
        std::vector<std::string> expected_names;
    };
    Recorder rec;
    RawServer server(rec.handler());
    std::vector<Case> cases = {
        {"post with list",
         {"POST", server.url("/p"), {{"X-Zeta", "z"}, {"Content-Type", "application/json"}, {"Accept", "*/*"},
                                     {"Accept-Encoding", "gzip, deflate, br, zstd"}, {"Cookie", "a=1"}},
          std::string("{}")},
         {"Host", "User-Agent", "X-Zeta", "Content-Type", "Accept", "Accept-Encoding", "Cookie", "Content-Length"}},
        {"get without accept headers",
         {"GET", server.url("/g"), {{"Content-Type", "application/json"}, {"X-CSRF-Token", "t"}, {"Cookie", ""}},
          std::nullopt},
         {"Host", "User-Agent", "Content-Type", "X-CSRF-Token", "Cookie"}},
        {"post without body",
         {"POST", server.url("/e"), {{"Accept", "*/*"}}, std::nullopt},
         {"Host", "User-Agent", "Accept", "Content-Length"}},
        {"put",
         {"PUT", server.url("/u"), {{"Content-Type", "application/json"}}, std::string("{\"a\":1}")},
         {"Host", "User-Agent", "Content-Type", "Content-Length"}},
    };
    HttpClient client = make_client();
    for (const auto& c : cases) {
        auto result = client.send(c.request);
        ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().description;
        RawRequest got = rec.last();
        EXPECT_EQ(got.names(), c.expected_names) << c.name;
        EXPECT_EQ(got.request_line.substr(0, got.request_line.find(' ')), c.request.method) << c.name;
        EXPECT_EQ(got.header("User-Agent"), "UA/1") << c.name;
        EXPECT_EQ(got.body, c.request.body.value_or("")) << c.name;
        EXPECT_NE(got.request_line.find("HTTP/1.1"), std::string::npos) << c.name;
    }
    // An empty value still sends the header.
    EXPECT_EQ(rec.requests[1].header("Cookie"), "");
    EXPECT_EQ(rec.requests[2].header("Content-Length"), "0");
}

TEST(HttpClient, DecodesGzipAndCollectsEverySetCookie) {
    Recorder rec;
    static const char kGzip[] =
        "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x4b\x49\x4d\xce\x4f\x49\x4d\x51\x48\xca\x4f\xa9\x04\x00\x81\x21"
        "\x6f\xed\x0c\x00\x00\x00";
    rec.response = "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nSet-Cookie: a=1; Path=/\r\nset-cookie: b=2\r\n"
                   "Set-Cookie: flag; Secure\r\nContent-Length: 32\r\n\r\n" +
                   std::string(kGzip, 32);
    RawServer server(rec.handler());
    auto result = make_client().send({"GET", server.url(), {{"Accept-Encoding", "gzip, deflate, br, zstd"}}, {}});
    ASSERT_TRUE(result.has_value()) << result.error().description;
    EXPECT_EQ(result->body, "decoded body");
    EXPECT_EQ(result->set_cookies, (std::vector<std::string>{"a=1; Path=/", "b=2", "flag; Secure"}));
}

// "/r/N" redirects to "/r/N-1"; "/r/0" answers 200.
RawServer::Handler redirect_chain() {
    return [](int fd) {
        RawRequest req = test::read_http_request(fd);
        std::string path = req.request_line.substr(4, req.request_line.find(' ', 4) - 4);
        int n = std::stoi(path.substr(3));
        if (n == 0)
            test::write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone");
        else
            test::write_all(fd, "HTTP/1.1 302 Found\r\nLocation: /r/" + std::to_string(n - 1) +
                                    "\r\nContent-Length: 0\r\n\r\n");
    };
}

TEST(HttpClient, FollowsAtMostFiveRedirects) {
    RawServer server(redirect_chain());
    HttpClient client = make_client();
    auto five = client.send({"GET", server.url("/r/5"), {}, {}});
    ASSERT_TRUE(five.has_value()) << five.error().description;
    EXPECT_EQ(five->body, "done");
    EXPECT_EQ(five->url, server.url("/r/0"));

    auto six = client.send({"GET", server.url("/r/6"), {}, {}});
    ASSERT_FALSE(six.has_value());
    EXPECT_EQ(six.error().kind, HttpError::Kind::Transport);
    EXPECT_EQ(six.error().description, server.url("/r/6") + ": Number of redirects hit maximum amount");
}

TEST(HttpClient, MapsFailuresToErrors) {
    Recorder rec;
    rec.response = "HTTP/1.1 404 Not Found\r\nSet-Cookie: s=1\r\nContent-Length: 4\r\n\r\nnope";
    RawServer server(rec.handler());
    HttpClient client = make_client();

    auto status = client.send({"GET", server.url("/missing"), {}, {}});
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().kind, HttpError::Kind::Status);
    EXPECT_EQ(status.error().response.set_cookies, std::vector<std::string>{"s=1"});
    EXPECT_EQ(to_core_error(status.error()).display(),
              "HTTP error: HTTP 404 from " + server.url("/missing") + ": nope");
    EXPECT_EQ(to_core_error(status.error()).http_status(), 404);
    EXPECT_EQ(status.error().description, server.url("/missing") + ": status code 404");

    std::string refused_url = "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/";
    auto refused = client.send({"GET", refused_url, {}, {}});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, HttpError::Kind::Transport);
    EXPECT_EQ(to_core_error(refused.error()).display(),
              "HTTP error: " + refused_url + ": Couldn't connect to server: Connection refused");
    EXPECT_EQ(to_core_error(refused.error()).http_status(), std::nullopt);
}

TEST(HttpClient, ProxyComesFromTheFirstUsableVariableInOrder) {
    struct Case {
        std::map<std::string, std::string> env;
        std::optional<std::string> expected;
    };
    std::vector<Case> cases = {
        {{}, std::nullopt},
        {{{"http_proxy", "http://h:1"}, {"HTTP_PROXY", "http://H:2"}, {"https_proxy", "http://s:3"},
          {"HTTPS_PROXY", "http://S:4"}, {"all_proxy", "http://a:5"}, {"ALL_PROXY", "http://A:6"}},
         "http://A:6"},
        {{{"ALL_PROXY", "::bad"}, {"all_proxy", ""}, {"HTTPS_PROXY", "http://S:4"}, {"http_proxy", "http://h:1"}},
         "http://S:4"},
        {{{"https_proxy", "socks5://s:3"}, {"HTTP_PROXY", "http://H:2"}}, "socks5://s:3"},
        {{{"HTTP_PROXY", "proxy.local:3128"}, {"http_proxy", "http://h:1"}}, "proxy.local:3128"},
        {{{"http_proxy", "http://h:1"}}, "http://h:1"},
        {{{"ALL_PROXY", ""}, {"http_proxy", "::bad"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto lookup = [&](const char* name) -> std::optional<std::string> {
            auto it = c.env.find(name);
            if (it == c.env.end()) return std::nullopt;
            return it->second;
        };
        EXPECT_EQ(proxy_from_environment(lookup), c.expected) << "first expected: " << c.expected.value_or("none");
    }
}

TEST(HttpClient, SendsEveryRequestThroughTheChosenProxy) {
    Recorder rec;
    RawServer proxy(rec.handler());
    HttpClientOptions options;
    options.user_agent = "UA/1";
    options.proxy = "http://127.0.0.1:" + std::to_string(proxy.port());
    HttpClient client(options);
    auto result = client.send({"GET", "http://platform.invalid/api/x?y=1", {}, {}});
    ASSERT_TRUE(result.has_value()) << result.error().description;
    EXPECT_EQ(rec.last().request_line, "GET http://platform.invalid/api/x?y=1 HTTP/1.1");
}

TEST(HttpClient, CopiesShareOneConnectionPool) {
    // The server keeps one connection open and answers every request on it.
    std::atomic<int> connections{0};
    std::atomic<int> answered{0};
    RawServer server([&](int fd) {
        ++connections;
        test::set_receive_timeout(fd, std::chrono::seconds(1));  // a second connection must not wait behind this one for ever
        for (;;) {
            RawRequest req = test::read_http_request(fd);
            if (req.request_line.empty()) return;
            ++answered;
            test::write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        }
    });
    HttpClient first = make_client();
    HttpClient second = first;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(first.send({"GET", server.url("/a"), {}, {}}).has_value());
        ASSERT_TRUE(second.send({"GET", server.url("/b"), {}, {}}).has_value());
    }
    EXPECT_EQ(answered.load(), 6);
    EXPECT_EQ(connections.load(), 1);
}

TEST(HttpClient, PercentEncodesQueryValues) {
    struct Case {
        const char* in;
        const char* out;
    };
    for (auto c : std::vector<Case>{{"12345", "12345"},
                                    {"ACC-1_x.y~z", "ACC-1_x.y~z"},
                                    {"a b&c=d", "a%20b%26c%3Dd"},
                                    {"x/y?#+%", "x%2Fy%3F%23%2B%25"},
                                    {"€", "%E2%82%AC"},
                                    {"", ""}})
        EXPECT_EQ(percent_encode(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace quennet::net
