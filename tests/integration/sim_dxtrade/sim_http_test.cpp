// The simulator's HTTP side: login, session and CSRF checks, the request record, account switch,
// user settings, fault switches and scenario reading.

#include "support.hpp"

#include <zlib.h>

#include <chrono>

namespace quennet::test {
namespace {

using namespace std::chrono_literals;

TEST(SimHttp, LoginPageCarriesCsrfMetaAndSessionCookie) {
    auto sim = start_sim();
    auto page = raw_request(sim->port(), "GET", "/", {});
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.header("Content-Type"), "text/html;charset=UTF-8");
    EXPECT_NE(page.body.find(R"(<meta name="csrf" content="csrf-fixed-token">)"), std::string::npos) << page.body;
    ASSERT_EQ(page.all("Set-Cookie").size(), 1u);
    EXPECT_TRUE(page.all("Set-Cookie")[0].starts_with("JSESSIONID="));
}

TEST(SimHttp, RandomCsrfTokenBelongsToTheSession) {
    auto s = small_scenario();
    s.csrf_token.clear();
    auto sim = start_sim(s);
    auto a = login(*sim), b = login(*sim);
    EXPECT_EQ(a.csrf.size(), 32u);
    EXPECT_NE(a.csrf, b.csrf);
    // Session b's token does not open session a.
    auto put = [&](const Login& who, const std::string& token) {
        return raw_request(sim->port(), "PUT", "/api/userSettings",
                           {{"X-CSRF-Token", token}, {"Cookie", who.cookies()}}, R"({"settings":{}})")
            .status;
    };
    EXPECT_EQ(put(a, a.csrf), 200);
    EXPECT_EQ(put(a, b.csrf), 403);
}

TEST(SimHttp, LoginAnswers) {
    auto sim = start_sim();
    auto post = [&](const std::string& body) {
        return raw_request(sim->port(), "POST", "/api/auth/login", {{"Content-Type", "application/json"}}, body);
    };
    auto ok = post(R"({"password":"s3cret","username":"trader"})");
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(json::parse(ok.body)["loginInfoTO"]["successful"], true);
    auto cookies = ok.all("Set-Cookie");
    ASSERT_EQ(cookies.size(), 2u);  // a session is made for a login without the page's cookie
    EXPECT_TRUE(cookies[0].starts_with("JSESSIONID="));
    EXPECT_TRUE(cookies[1].starts_with("DXTFID="));

    auto wrong = post(R"({"password":"nope","username":"trader"})");
    EXPECT_EQ(wrong.status, 200);
    EXPECT_EQ(json::parse(wrong.body),
              json::parse(R"({"loginInfoTO":{"successful":false,"errorCode":"INVALID_CREDENTIALS",)"
                          R"("errorMessage":"Invalid username or password"}})"));
    EXPECT_EQ(post("not json").status, 400);
    EXPECT_EQ(post(R"({"username":"trader"})").status, 400);
}

struct AccessCase {
    const char* name;
    bool send_cookie;
    bool logged_in;
    const char* token;  // nullptr: no X-CSRF-Token header
    int status;
};

class SimAccess : public ::testing::TestWithParam<AccessCase> {};

TEST_P(SimAccess, RestEndpointsCheckSessionAndCsrf) {
    auto& c = GetParam();
    auto sim = start_sim();
    Login l;
    if (c.logged_in) {
        l = login(*sim);
    } else {
        store_cookies(raw_request(sim->port(), "GET", "/", {}), l.jar);  // a session without login
        l.csrf = "csrf-fixed-token";
    }
    Headers h;
    if (c.token) h.emplace_back("X-CSRF-Token", c.token);
    if (c.send_cookie) h.emplace_back("Cookie", l.cookies());
    auto r = raw_request(sim->port(), "POST", "/api/accounts/switch?accountId=22", h);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(sim->current_account(), c.status == 200 ? "22" : "11");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimAccess,
    ::testing::Values(AccessCase{"NoCookie", false, true, "csrf-fixed-token", 401},
                    AccessCase{"SessionNotLoggedIn", true, false, "csrf-fixed-token", 401},
                    AccessCase{"NoToken", true, true, nullptr, 403},
                    AccessCase{"WrongToken", true, true, "csrf-other", 403},
                    AccessCase{"EmptyToken", true, true, "", 403},
                    AccessCase{"Good", true, true, "csrf-fixed-token", 200}),
    [](const ::testing::TestParamInfo<AccessCase>& i) { return std::string(i.param.name); });

TEST(SimHttp, RecordsRequestsAsTheyCameOnTheWire) {
    auto sim = start_sim();
    auto l = login(*sim);
    sim->clear_records();
    Headers h = {{"content-TYPE", "application/json; charset=UTF-8"},
                 {"X-CSRF-Token", l.csrf},
                 {"Accept", "*/*"},
                 {"Cookie", l.cookies()},
                 {"Zeta", "last | one €"}};
    raw_request(sim->port(), "PUT", "/api/userSettings?x=a%20b&y=%7C&flag", h, R"({"settings":{"K":"v"}})");
    auto reqs = sim->requests();
    ASSERT_EQ(reqs.size(), 1u);
    auto& r = reqs[0];
    EXPECT_EQ(r.method, "PUT");
    EXPECT_EQ(r.target, "/api/userSettings?x=a%20b&y=%7C&flag");
    EXPECT_EQ(r.path, "/api/userSettings");
    EXPECT_EQ(r.query, "x=a%20b&y=%7C&flag");
    EXPECT_EQ(r.query_param("x"), "a b");
    EXPECT_EQ(r.query_param("y"), "|");
    EXPECT_EQ(r.query_param("flag"), "");
    EXPECT_EQ(r.query_param("missing"), std::nullopt);
    EXPECT_FALSE(r.websocket);
    EXPECT_EQ(r.body, R"({"settings":{"K":"v"}})");
    // The raw client puts Host first and Content-Length last; ours keep their order and spelling.
    std::vector<std::string> names = {"Host", "content-TYPE", "X-CSRF-Token", "Accept", "Cookie", "Zeta", "Content-Length"};
    EXPECT_EQ(r.header_names(), names);
    EXPECT_EQ(r.header("zeta"), "last | one €");
    EXPECT_EQ(sim->user_settings()["K"], "v");
}

TEST(SimHttp, SwitchChangesCurrentAccountAndSetsCookie) {
    auto sim = start_sim();
    auto l = login(*sim);
    Headers h = {{"X-CSRF-Token", l.csrf}, {"Cookie", l.cookies()}};
    auto ok = raw_request(sim->port(), "POST", "/api/accounts/switch?accountId=22", h);
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.header("Set-Cookie"), "ACCOUNT_CONTEXT=1; Path=/");
    EXPECT_EQ(sim->current_account(), "22");
    auto unknown = raw_request(sim->port(), "POST", "/api/accounts/switch?accountId=99", h);
    EXPECT_EQ(unknown.status, 400);
    EXPECT_EQ(json::parse(unknown.body)["errorCode"], "ACCOUNT_NOT_FOUND");
    EXPECT_EQ(sim->current_account(), "22");
}

TEST(SimHttp, UserSettingsPutMergesAndRejectsBadBodies) {
    auto s = small_scenario();
    s.user_settings = {{"A", "1"}};
    auto sim = start_sim(s);
    auto l = login(*sim);
    Headers h = {{"X-CSRF-Token", l.csrf}, {"Cookie", l.cookies()}};
    auto ok = raw_request(sim->port(), "PUT", "/api/userSettings", h, R"({"settings":{"B":"2"}})");
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(json::parse(ok.body), json::parse(R"({"settings":{"A":"1","B":"2"}})"));
    EXPECT_EQ(raw_request(sim->port(), "PUT", "/api/userSettings", h, R"({"settings":{"C":3}})").status, 400);
    EXPECT_EQ(raw_request(sim->port(), "PUT", "/api/userSettings", h, "[]").status, 400);
    EXPECT_EQ(raw_request(sim->port(), "DELETE", "/api/userSettings", h).status, 405);
    EXPECT_EQ(raw_request(sim->port(), "GET", "/api/nothing", h).status, 404);
    EXPECT_EQ(sim->user_settings(), json::parse(R"({"A":"1","B":"2"})"));
}

TEST(SimHttp, InjectedFailuresCountDownAndDelaysHold) {
    auto sim = start_sim();
    sim->fail_endpoint("/api/auth/login", 503, "maintenance | back soon", 2);
    auto body = R"({"password":"s3cret","username":"trader"})";
    for (int i = 0; i < 2; ++i) {
        auto r = raw_request(sim->port(), "POST", "/api/auth/login", {}, body);
        EXPECT_EQ(r.status, 503);
        EXPECT_EQ(r.body, "maintenance | back soon");
    }
    EXPECT_EQ(raw_request(sim->port(), "POST", "/api/auth/login", {}, body).status, 200);

    sim->delay_endpoint("/", 300ms);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(raw_request(sim->port(), "GET", "/", {}).status, 200);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 300ms);
    sim->clear_faults();
    t0 = std::chrono::steady_clock::now();
    raw_request(sim->port(), "GET", "/", {});
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 300ms);
}

TEST(SimHttp, GzipOnlyForClientsThatAcceptIt) {
    auto sim = start_sim();
    sim->set_gzip(true);
    auto plain = raw_request(sim->port(), "GET", "/", {});
    EXPECT_FALSE(plain.header("Content-Encoding"));
    auto zipped = raw_request(sim->port(), "GET", "/", {{"Accept-Encoding", "gzip, deflate, br, zstd"}});
    EXPECT_EQ(zipped.header("Content-Encoding"), "gzip");
    std::string out(64 * 1024, '\0');
    z_stream zs{};
    ASSERT_EQ(inflateInit2(&zs, 15 + 16), Z_OK);
    zs.next_in = reinterpret_cast<Bytef*>(zipped.body.data());
    zs.avail_in = static_cast<uInt>(zipped.body.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    inflateEnd(&zs);
    EXPECT_EQ(out, plain.body);
}

TEST(SimHttp, AnswersExpectContinue) {
    auto sim = start_sim();
    auto r = raw_request(sim->port(), "POST", "/api/auth/login", {{"Expect", "100-continue"}},
                         R"({"password":"s3cret","username":"trader"})");
    EXPECT_EQ(r.status, 200);  // the raw client reads the interim 100 and then the answer
    EXPECT_EQ(sim->requests().at(0).body, R"({"password":"s3cret","username":"trader"})");
}

TEST(SimHttp, CustomLoginPage) {
    auto sim = start_sim();
    sim->set_login_page(R"(<meta content="{csrf}" name="csrf">)");
    EXPECT_EQ(raw_request(sim->port(), "GET", "/", {}).body, R"(<meta content="csrf-fixed-token" name="csrf">)");
}

TEST(SimScenario, ReadsTheDemoScenario) {
    auto s = DxScenario::from_file(std::string(QUENNET_SOURCE_DIR) + "/sim/scenarios/dxtrade/demo.json");
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->accounts.size(), 3u);
    EXPECT_EQ(s->current_account, "4718203");
    EXPECT_EQ(s->positions.at("4718203").size(), 5u);
    EXPECT_FALSE(s->username.empty());
}

TEST(SimScenario, RefusesMistakes) {
    struct Case {
        const char* doc;
        const char* error;
    };
    for (auto& c : std::vector<Case>{
             {R"({"acounts":[]})", "scenario: unknown member \"acounts\""},
             {R"({"accounts":{}})", "accounts: expected array, got object"},
             {R"({"accounts":[{"accountCode":"x"}]})", "accounts: every account must be an object with \"id\""},
             {R"({"positions":{"1":{}}})", "positions.1: expected array, got object"},
             {R"({"credentials":{"username":5}})", "credentials.username: expected string"},
             {R"({"burst_order":["ACCOUNTS",1]})", "burst_order: expected array of strings"},
             {R"({"buying_power":"1000"})", "buying_power: expected number"},
             {R"({"market_open":0})", "market_open: expected boolean"},
             {R"({"order_answer_ids":"no"})", "order_answer_ids: expected boolean"},
             {R"([])", "scenario: expected a JSON object"}}) {
        auto s = DxScenario::from_json(json::parse(c.doc));
        ASSERT_FALSE(s) << c.doc;
        EXPECT_EQ(s.error(), c.error);
    }
    // Without current_account the first account is current; null means none.
    EXPECT_EQ(DxScenario::from_json(json::parse(R"({"accounts":[{"id":5},{"id":6}]})"))->current_account, "5");
    EXPECT_EQ(DxScenario::from_json(json::parse(R"({"accounts":[{"id":5}],"current_account":null})"))->current_account,
              "");
}

}  // namespace
}  // namespace quennet::test
