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

// The verdict on the login answer, also for answers that are odd in shape: the JSON value true at
// /loginInfoTO/successful and nothing else succeeds; the last of a member given twice counts.
TEST(Login, AnswerVerdicts) {
    struct Case {
        std::string body;
        std::string display;  // empty: success
    };
    const std::string refused = "login failed: Login failed: ";
    const std::string not_json = "IO error: Failed to read JSON: ";
    const Case cases[] = {
        {R"({"loginInfoTO":{"successful":true}})", ""},
        {"\xEF\xBB\xBF" R"({"loginInfoTO":{"successful":true}})", ""},  // a byte order mark in front
        {R"({"a":[[{}]],"loginInfoTO":{"x":null,"successful":true,"y":[1]}})", ""},
        // Given twice: the last counts, whatever the earlier ones held.
        {R"({"loginInfoTO":{"successful":false},"loginInfoTO":{"successful":true}})", ""},
        {R"({"loginInfoTO":{"successful":1,"successful":true}})", ""},
        {R"({"loginInfoTO":[],"loginInfoTO":{"successful":true}})", ""},
        {R"({"loginInfoTO":{"successful":true},"loginInfoTO":{"successful":false}})",
         refused + "{\n  \"loginInfoTO\": {\n    \"successful\": false\n  }\n}"},
        {R"({"loginInfoTO":{"successful":true,"successful":null}})",
         refused + "{\n  \"loginInfoTO\": {\n    \"successful\": null\n  }\n}"},
        // Wrong types and missing members are refusals, shown whole.
        {R"({"loginInfoTO":{"successful":"true"}})", refused + "{\n  \"loginInfoTO\": {\n    \"successful\": \"true\"\n  }\n}"},
        {R"({"loginInfoTO":{"successful":1}})", refused + "{\n  \"loginInfoTO\": {\n    \"successful\": 1\n  }\n}"},
        {R"({"loginInfoTO":{"successful":null}})", refused + "{\n  \"loginInfoTO\": {\n    \"successful\": null\n  }\n}"},
        {R"({"loginInfoTO":[{"successful":true}]})",
         refused + "{\n  \"loginInfoTO\": [\n    {\n      \"successful\": true\n    }\n  ]\n}"},
        {R"({"loginInfoTO":"successful"})", refused + "{\n  \"loginInfoTO\": \"successful\"\n}"},
        {R"({"loginInfoTO":null})", refused + "{\n  \"loginInfoTO\": null\n}"},
        {R"({"LoginInfoTO":{"successful":true}})", refused + "{\n  \"LoginInfoTO\": {\n    \"successful\": true\n  }\n}"},
        {R"({"successful":true})", refused + "{\n  \"successful\": true\n}"},
        {R"([{"loginInfoTO":{"successful":true}}])",
         refused + "[\n  {\n    \"loginInfoTO\": {\n      \"successful\": true\n    }\n  }\n]"},
        {"true", refused + "true"},
        {R"("ok")", refused + "\"ok\""},
        {"null", refused + "null"},
        {"{}", refused + "{}"},
        // Numbers and strings are shown as they were read.
        {R"({"n":[-0,-0.0,1.0,1E2,0.1,18446744073709551615,-9223372036854775808,1e-400,2.5e-8],"s":"\u00e9\u0000\"\\\/\t"})",
         refused + "{\n  \"n\": [\n    0,\n    -0.0,\n    1.0,\n    100.0,\n    0.1,\n    18446744073709551615,\n"
                   "    -9223372036854775808,\n    0.0,\n    2.5e-08\n  ],\n  \"s\": \"\xC3\xA9\\u0000\\\"\\\\/\\t\"\n}"},
        // Not JSON: the parser's message with line, column and what it read last.
        {"<html>", not_json + "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while "
                              "parsing value - invalid literal; last read: '<'"},
        {"", not_json + "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing "
                        "value - unexpected end of input; expected '[', '{', or a literal"},
        {"\xEF\xBB\xBF", not_json + "[json.exception.parse_error.101] parse error at line 1, column 4: syntax error "
                                    "while parsing value - unexpected end of input; expected '[', '{', or a literal"},
        {R"({"loginInfoTO":)", not_json + "[json.exception.parse_error.101] parse error at line 1, column 16: syntax "
                                          "error while parsing value - unexpected end of input; expected '[', '{', "
                                          "or a literal"},
        {"{} x", not_json + "[json.exception.parse_error.101] parse error at line 1, column 4: syntax error while "
                            "parsing value - invalid literal; last read: '{} x'; expected end of input"},
        {R"({"loginInfoTO":{"successful":tru}})",
         not_json + "[json.exception.parse_error.101] parse error at line 1, column 33: syntax error while parsing "
                    "value - invalid literal; last read: '\"successful\":tru}'"},
        {"[1e400]", not_json + "[json.exception.out_of_range.406] number overflow parsing '1e400'"},
        {R"("\ud800")", not_json + "[json.exception.parse_error.101] parse error at line 1, column 8: syntax error "
                                   "while parsing value - invalid string: surrogate U+D800..U+DBFF must be followed "
                                   "by U+DC00..U+DFFF; last read: '\"\\ud800\"'"},
        {"{\"a\":\"\xFF\"}", not_json + "[json.exception.parse_error.101] parse error at line 1, column 7: syntax "
                                        "error while parsing value - invalid string: ill-formed UTF-8 byte; last "
                                        "read: '\"\xFF'"},
        // Beyond the reader's limits: integers outside 64 bits and nesting deeper than kMaxJsonDepth.
        {"[18446744073709551616]", not_json + "Problem while parsing a number"},
        {std::string(129, '[') + std::string(129, ']'),
         not_json + "The JSON document was too deep (too many nested objects and arrays)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.body.substr(0, 80)));
        const Status verdict = check_login_answer(c.body);
        if (c.display.empty()) {
            EXPECT_TRUE(verdict.has_value()) << verdict.error().display();
            continue;
        }
        ASSERT_FALSE(verdict.has_value());
        EXPECT_EQ(verdict.error().kind(), c.display.starts_with(refused) ? ErrorKind::Login : ErrorKind::Io);
        EXPECT_EQ(verdict.error().display(), c.display);
    }
    // As deep as the reader goes: read, and shown whole.
    const Status deepest = check_login_answer(std::string(128, '[') + std::string(128, ']'));
    ASSERT_FALSE(deepest.has_value());
    EXPECT_EQ(deepest.error().kind(), ErrorKind::Login);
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
