#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dxtrade/auth/cookie_jar.hpp"
#include "dxtrade/auth/login.hpp"
#include "dxtrade/browser.hpp"

namespace quennet::dxtrade {
namespace {

TEST(CookieJar, KeepsNameAndValueOfEachSetCookie) {
    struct Step {
        const char* set_cookie;
        const char* header_after;
    };
    CookieJar jar;
    EXPECT_EQ(jar.header(), "");
    for (auto s : std::vector<Step>{
             {"a=1; Path=/; HttpOnly", "a=1"},
             {"a=2", "a=2"},                        // set again: replaced
             {"flag; Secure", "a=2"},               // no '=' before the first ';': ignored
             {"t=x=y", "a=2; t=x=y"},               // split at the first '='
             {"  b =  3 ; Max-Age=0", "a=2; b=3; t=x=y"},  // trimmed; attributes ignored (nothing expires)
             {"e=; Path=/", "a=2; b=3; e=; t=x=y"},  // an empty value is a value
             {"", "a=2; b=3; e=; t=x=y"},
         }) {
        jar.store(s.set_cookie);
        EXPECT_EQ(jar.header(), s.header_after) << s.set_cookie;
    }
}

TEST(Login, ScrapesTheCsrfToken) {
    struct Case {
        const char* page;
        const char* token;
    };
    for (auto c : std::vector<Case>{
             {R"(<head><meta name="csrf" content="tok-123"></head>)", "tok-123"},
             {R"(<meta name="csrf" id="x" content="a b">)", "a b"},
             // content before name: the next element's content is taken
             {R"(<meta content="first" name="csrf"><meta name="other" content="second">)", "second"},
             {R"(<meta content="first" name="csrf">)", ""},
             {R"(<meta name="_csrf" content="underscored">)", ""},
             {R"(<meta name='csrf' content='single'>)", ""},
             {R"(<meta name="csrf" content="unterminated)", ""},
             {"", ""},
         })
        EXPECT_EQ(scrape_csrf(c.page), c.token) << c.page;
}

TEST(Login, BodyAndSwitchUrl) {
    EXPECT_EQ(login_body("demo", "p\"w"), R"({"password":"p\"w","username":"demo"})");
    EXPECT_EQ(switch_url("http://h:1", "12345"), "http://h:1/api/accounts/switch?accountId=12345");
    EXPECT_EQ(switch_url("http://h:1", "ACC-1_a.b"), "http://h:1/api/accounts/switch?accountId=ACC-1_a.b");
    EXPECT_EQ(switch_url("http://h:1", "a&b=c d"), "http://h:1/api/accounts/switch?accountId=a%26b%3Dc%20d");
}

std::vector<std::string> names(const net::HeaderList& list) {
    std::vector<std::string> out;
    for (const auto& h : list) out.push_back(h.first);
    return out;
}

TEST(Browser, HeaderListsAreInTheirFixedOrder) {
    const std::string chua = R"("Not(A:Brand";v="99", "Google Chrome";v="133", "Chromium";v="133")";
    net::HeaderList rest = rest_headers("https://p.example", "csrf-1", "track-1", "a=1; b=2");
    net::HeaderList expected_rest = {
        {"Content-Type", "application/json; charset=UTF-8"},
        {"Accept", "*/*"},
        {"Accept-Language", "en-US,en;q=0.9"},
        {"Accept-Encoding", "gzip, deflate, br, zstd"},
        {"X-Requested-With", "XMLHttpRequest"},
        {"X-CSRF-Token", "csrf-1"},
        {"X-Atmosphere-tracking-id", "track-1"},
        {"Sec-CH-UA", chua},
        {"Sec-CH-UA-Mobile", "?0"},
        {"Sec-CH-UA-Platform", "\"Linux\""},
        {"Sec-Fetch-Dest", "empty"},
        {"Sec-Fetch-Mode", "cors"},
        {"Sec-Fetch-Site", "same-origin"},
        {"Origin", "https://p.example"},
        {"Referer", "https://p.example/"},
        {"Cookie", "a=1; b=2"},
    };
    EXPECT_EQ(rest, expected_rest);

    net::HeaderList expected_switch = expected_rest;
    expected_switch.erase(expected_switch.begin() + 6);
    EXPECT_EQ(switch_headers("https://p.example", "csrf-1", "a=1; b=2"), expected_switch);

    EXPECT_EQ(names(login_headers("https://p.example", "")),
              (std::vector<std::string>{"Content-Type", "Accept", "Accept-Language", "Accept-Encoding",
                                        "X-Requested-With", "Sec-CH-UA", "Sec-CH-UA-Mobile", "Sec-CH-UA-Platform",
                                        "Sec-Fetch-Dest", "Sec-Fetch-Mode", "Sec-Fetch-Site", "Origin", "Referer",
                                        "Cookie"}));
    net::HeaderList page = login_page_headers();
    EXPECT_EQ(names(page), (std::vector<std::string>{"Accept", "Accept-Language", "Accept-Encoding", "Sec-CH-UA",
                                                     "Sec-CH-UA-Mobile", "Sec-CH-UA-Platform", "Sec-Fetch-Dest",
                                                     "Sec-Fetch-Mode", "Sec-Fetch-Site", "Sec-Fetch-User",
                                                     "Upgrade-Insecure-Requests"}));
    EXPECT_EQ(page[0].second,
              "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/*;q=0.8");
    EXPECT_EQ(user_settings_headers("c", "k=v"),
              (net::HeaderList{{"Content-Type", "application/json; charset=UTF-8"}, {"X-CSRF-Token", "c"},
                               {"Cookie", "k=v"}}));
    EXPECT_EQ(kUserAgent.size(), 101u);
    EXPECT_EQ(kSecChUa.size(), 65u);
}

}  // namespace
}  // namespace quennet::dxtrade
