// Login, cookies, CSRF, the account switch and HTTP error texts, against the local simulator.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "dxtrade/auth/cookie_jar.hpp"
#include "dxtrade/auth/login.hpp"
#include "dxtrade/browser.hpp"
#include "dxtrade/connect.hpp"
#include "dxtrade/mod/connector.hpp"
#include "sim_fixture.hpp"

namespace quennet::dxtrade {
namespace {

using namespace test;
using Names = std::vector<std::string>;

const std::string kChUa = R"("Not(A:Brand";v="99", "Google Chrome";v="133", "Chromium";v="133")";
const std::string kUa =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/133.0.0.0 Safari/537.36";

TEST(DxTradeSession, SendsEveryRequestWithItsHeadersInOrder) {
    auto sim = start();
    ASSERT_TRUE(sim);
    auto conn = connect_with_credentials(config_for(*sim, "1001"), credentials(), fast());
    ASSERT_TRUE(conn.has_value()) << conn.error().display();
    const std::string base = sim->base_url();
    std::vector<sim::SimRequest> reqs = sim->requests();
    ASSERT_EQ(reqs.size(), 4u);  // page, login, stream, switch; the current account needs no reconnect

    const sim::SimRequest& page = reqs[0];
    EXPECT_EQ(page.method, "GET");
    EXPECT_EQ(page.target, "/");
    EXPECT_EQ(page.header_names(),
              (Names{"Host", "User-Agent", "Accept", "Accept-Language", "Accept-Encoding", "Sec-CH-UA",
                     "Sec-CH-UA-Mobile", "Sec-CH-UA-Platform", "Sec-Fetch-Dest", "Sec-Fetch-Mode", "Sec-Fetch-Site",
                     "Sec-Fetch-User", "Upgrade-Insecure-Requests"}));
    EXPECT_EQ(page.header("User-Agent"), kUa);
    EXPECT_EQ(page.header("Sec-CH-UA"), kChUa);
    EXPECT_EQ(page.header("Sec-CH-UA-Platform"), "\"Linux\"");
    EXPECT_EQ(page.header("Accept-Encoding"), "gzip, deflate, br, zstd");

    const sim::SimRequest& login = reqs[1];
    EXPECT_EQ(login.method, "POST");
    EXPECT_EQ(login.target, "/api/auth/login");
    EXPECT_EQ(login.header_names(),
              (Names{"Host", "User-Agent", "Content-Type", "Accept", "Accept-Language", "Accept-Encoding",
                     "X-Requested-With", "Sec-CH-UA", "Sec-CH-UA-Mobile", "Sec-CH-UA-Platform", "Sec-Fetch-Dest",
                     "Sec-Fetch-Mode", "Sec-Fetch-Site", "Origin", "Referer", "Cookie", "Content-Length"}));
    EXPECT_EQ(login.body, R"({"password":"s3cret-pw","username":"trader"})");
    EXPECT_EQ(login.header("Origin"), base);
    EXPECT_EQ(login.header("Referer"), base + "/");
    const std::string session = login.header("Cookie").value_or("");
    EXPECT_TRUE(session.starts_with("JSESSIONID=")) << session;  // from the login page

    const sim::SimRequest& stream = reqs[2];
    EXPECT_TRUE(stream.websocket);
    EXPECT_EQ(stream.target,
              "/client/connector?X-Atmosphere-tracking-id=0&X-Atmosphere-Framework=2.3.2-javascript"
              "&X-Atmosphere-Transport=websocket&X-Atmosphere-TrackMessageSize=true"
              "&Content-Type=text%2Fx-gwt-rpc%3B+charset%3DUTF-8&X-atmo-protocol=true&sessionState=dx-new"
              "&guest-mode=false");
    EXPECT_EQ(stream.header_names(), (Names{"Host", "Cookie", "Origin", "Connection", "Upgrade",
                                            "Sec-WebSocket-Version", "Sec-WebSocket-Key"}));
    EXPECT_EQ(stream.header("Host"), base.substr(7));
    EXPECT_EQ(stream.header("Origin"), base);
    // Login answer cookies join the page's: DXTFID and JSESSIONID, "; "-separated.
    const std::string cookie = stream.header("Cookie").value_or("");
    EXPECT_NE(cookie.find("DXTFID="), std::string::npos) << cookie;
    EXPECT_NE(cookie.find(session), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("; "), std::string::npos) << cookie;

    const sim::SimRequest& sw = reqs[3];
    EXPECT_EQ(sw.method, "POST");
    EXPECT_EQ(sw.target, "/api/accounts/switch?accountId=1001");
    EXPECT_EQ(sw.header_names(),
              (Names{"Host", "User-Agent", "Content-Type", "Accept", "Accept-Language", "Accept-Encoding",
                     "X-Requested-With", "X-CSRF-Token", "Sec-CH-UA", "Sec-CH-UA-Mobile", "Sec-CH-UA-Platform",
                     "Sec-Fetch-Dest", "Sec-Fetch-Mode", "Sec-Fetch-Site", "Origin", "Referer", "Cookie",
                     "Content-Length"}));
    EXPECT_EQ(sw.header("X-CSRF-Token"), "csrf-4f2a");
    EXPECT_EQ(sw.header("Content-Length"), "0");
    EXPECT_EQ(sw.header("Cookie"), cookie);

    // The connector's REST set carries the tracking id the stream handed out.
    auto connector = std::dynamic_pointer_cast<DxTradeConnector>(conn->broker);
    ASSERT_TRUE(connector);
    EXPECT_EQ(connector->tracking_id(), sim->tracking_ids().at(0));
    EXPECT_EQ(connector->csrf_token(), "csrf-4f2a");
    EXPECT_EQ(connector->base_url(), base);
    net::HeaderList rest = connector->rest_headers();
    ASSERT_EQ(rest.size(), 16u);
    EXPECT_EQ(rest[6], (std::pair<std::string, std::string>{"X-Atmosphere-tracking-id", sim->tracking_ids().at(0)}));
    // The switch answer's cookie is kept too.
    EXPECT_NE(rest[15].second.find("ACCOUNT_CONTEXT="), std::string::npos) << rest[15].second;
}

TEST(DxTradeSession, GzipAnswersAreDecoded) {
    auto sim = start();
    ASSERT_TRUE(sim);
    sim->set_gzip(true);
    net::HttpClient client(http_client_options());
    CookieJar jar;
    auto csrf = log_in(client, sim->base_url(), jar, "trader", "s3cret-pw");
    ASSERT_TRUE(csrf.has_value()) << csrf.error().display();
    EXPECT_EQ(*csrf, "csrf-4f2a");
}

TEST(DxTradeSession, OneClientServesSeveralThreads) {
    auto sim = start();
    ASSERT_TRUE(sim);
    net::HttpClient client(http_client_options());
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, copy = client] {
            for (int i = 0; i < 25; ++i) {
                auto page = copy.send({"GET", sim->base_url(), login_page_headers(), std::nullopt});
                if (page && scrape_csrf(page->body) == "csrf-4f2a") ++ok;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), 100);
}

TEST(DxTradeSession, LoginFailuresAndTheirTexts) {
    struct Case {
        const char* name;
        std::string path;  // endpoint made to fail ("" for none)
        int status;
        std::string body;
        Credentials creds;
        ErrorKind kind;
        std::string text;  // display text; "{base}" stands for the simulator's address
    };
    const std::string wrong_answer = json{{"loginInfoTO",
                                           {{"successful", false},
                                            {"errorCode", "INVALID_CREDENTIALS"},
                                            {"errorMessage", "Invalid username or password"}}}}
                                         .dump(2);
    std::vector<Case> cases = {
        {"wrong password", "", 0, "", {"trader", "nope"}, ErrorKind::Login, "login failed: Login failed: " + wrong_answer},
        {"login page refused", "/", 503, "maintenance", credentials(), ErrorKind::Http,
         "HTTP error: HTTP 503 from {base}/: maintenance"},
        {"login refused", "/api/auth/login", 429, "slow down", credentials(), ErrorKind::Http,
         "HTTP error: HTTP 429 from {base}/api/auth/login: slow down"},
        {"success as a string", "/api/auth/login", 200, R"({"loginInfoTO":{"successful":"true"}})", credentials(),
         ErrorKind::Login, "login failed: Login failed: {\n  \"loginInfoTO\": {\n    \"successful\": \"true\"\n  }\n}"},
        {"empty loginInfoTO", "/api/auth/login", 200, R"({"loginInfoTO":{}})", credentials(), ErrorKind::Login,
         "login failed: Login failed: {\n  \"loginInfoTO\": {}\n}"},
        {"no loginInfoTO", "/api/auth/login", 200, R"({"b":1,"a":[1,2]})", credentials(), ErrorKind::Login,
         "login failed: Login failed: {\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": 1\n}"},
        {"answer not JSON", "/api/auth/login", 200, "<html>", credentials(), ErrorKind::Io,
         "IO error: Failed to read JSON: [json.exception.parse_error.101] parse error at line 1, column 1: syntax "
         "error while parsing value - invalid literal; last read: '<'"},
    };
    for (const auto& c : cases) {
        auto sim = start();
        ASSERT_TRUE(sim);
        if (!c.path.empty()) sim->fail_endpoint(c.path, c.status, c.body);
        auto conn = connect_with_credentials(config_for(*sim), c.creds, fast());
        ASSERT_FALSE(conn.has_value()) << c.name;
        EXPECT_EQ(conn.error().kind(), c.kind) << c.name;
        std::string text = c.text;
        if (auto at = text.find("{base}"); at != std::string::npos) text.replace(at, 6, sim->base_url());
        EXPECT_EQ(conn.error().display(), text) << c.name;
        // Nothing after a failed login: no stream was opened.
        EXPECT_TRUE(requests_to(*sim, "/client/connector").empty()) << c.name;
    }
}

TEST(DxTradeSession, AnUnreachableHostIsATransportError) {
    std::string base;
    {
        auto sim = start();
        ASSERT_TRUE(sim);
        base = sim->base_url();
    }  // stopped: nothing listens there any more
    Config config;
    config.broker.base_url = base;
    auto conn = connect_with_credentials(config, credentials(), fast());
    ASSERT_FALSE(conn.has_value());
    EXPECT_EQ(conn.error().display(), "HTTP error: " + base + ": Couldn't connect to server: Connection refused");
}

TEST(DxTradeSession, AMissingCsrfTokenIsSentEmptyAndTheRefusedSwitchOnlyPrinted) {
    auto sim = start();
    ASSERT_TRUE(sim);
    sim->set_login_page("<html><head><meta content=\"{csrf}\" name=\"csrf\"></head></html>");
    ::testing::internal::CaptureStderr();
    auto conn = connect_with_credentials(config_for(*sim, "1001"), credentials(), fast());
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(conn.has_value()) << conn.error().display();
    auto switches = requests_to(*sim, "/api/accounts/switch");
    ASSERT_EQ(switches.size(), 1u);
    EXPECT_EQ(switches[0].header("X-CSRF-Token"), "");
    EXPECT_NE(err.find("[auth] switch_account got 403 for account 1001: "
                       "{\"errorCode\":\"CSRF_TOKEN_INVALID\",\"errorMessage\":\"Invalid CSRF token\"}\n"),
              std::string::npos)
        << err;
    auto connector = std::dynamic_pointer_cast<DxTradeConnector>(conn->broker);
    EXPECT_EQ(connector->csrf_token(), "");
    EXPECT_EQ(connector->account_id(), "1001");
}

TEST(DxTradeSession, BrokerSwitchAccount) {
    auto sim = start();
    ASSERT_TRUE(sim);
    auto conn = connect_with_credentials(config_for(*sim), credentials(), fast());
    ASSERT_TRUE(conn.has_value()) << conn.error().display();
    auto connector = std::dynamic_pointer_cast<DxTradeConnector>(conn->broker);
    ASSERT_TRUE(connector);
    EXPECT_EQ(connector->account_id(), "1001");
    std::string cookies_before = connector->cookie_header();

    // Success: the id changes and the answer's cookie replaces the old value.
    ASSERT_TRUE(conn->broker->switch_account("1002").has_value());
    EXPECT_EQ(connector->account_id(), "1002");
    EXPECT_EQ(sim->current_account(), "1002");
    EXPECT_NE(connector->cookie_header(), cookies_before);

    // Refused: the line is printed, the mapped error returned, the id kept.
    ::testing::internal::CaptureStderr();
    auto refused = conn->broker->switch_account("9 9&x");
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(refused.has_value());
    const std::string body = R"({"errorCode":"ACCOUNT_NOT_FOUND","errorMessage":"Account 9 9&x not found"})";
    EXPECT_EQ(refused.error().display(),
              "HTTP error: HTTP 400 from " + sim->base_url() + "/api/accounts/switch?accountId=9%209%26x: " + body);
    EXPECT_EQ(err, "[auth] switch_account got 400 for account 9 9&x: " + body + "\n");
    EXPECT_EQ(connector->account_id(), "1002");
    auto last = requests_to(*sim, "/api/accounts/switch").back();
    EXPECT_EQ(last.query_param("accountId"), "9 9&x");
    EXPECT_EQ(last.header("X-CSRF-Token"), "csrf-4f2a");
    EXPECT_FALSE(last.header("X-Atmosphere-tracking-id").has_value());

    // Transport failure: the client's own text, id kept.
    std::string base = sim->base_url();
    sim.reset();
    auto down = conn->broker->switch_account("1001");
    ASSERT_FALSE(down.has_value());
    EXPECT_EQ(down.error().display(),
              "HTTP error: " + base + "/api/accounts/switch?accountId=1001: Couldn't connect to server: Connection refused");
    EXPECT_EQ(connector->account_id(), "1002");
}

TEST(DxTradeSession, PositionsAndOrdersComeFromTheStreamOnly) {
    auto sim = start();
    ASSERT_TRUE(sim);
    auto conn = connect_with_credentials(config_for(*sim), credentials(), fast());
    ASSERT_TRUE(conn.has_value()) << conn.error().display();
    Broker& b = *conn->broker;
    EXPECT_EQ(b.name(), "dxtrade");
    EXPECT_EQ(conn->state.positions.size(), 1u);
    EXPECT_EQ(b.fetch_positions().value().size(), 0u);
    EXPECT_EQ(b.fetch_orders().value().size(), 0u);
    b.disconnect();  // does nothing: the broker stays usable
    EXPECT_EQ(b.fetch_orders().value().size(), 0u);
}

}  // namespace
}  // namespace quennet::dxtrade
