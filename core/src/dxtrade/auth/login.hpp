#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "broker/core_error.hpp"
#include "dxtrade/auth/cookie_jar.hpp"
#include "net/http_client.hpp"

namespace quennet::dxtrade {

// The CSRF token of the login page: after the first `name="csrf"`, the text following the next
// `content="` up to the next double quote. Empty when any of the three is missing.
[[nodiscard]] std::string scrape_csrf(std::string_view page);

// Loads the login page, scrapes its CSRF token and posts the credentials as JSON. Cookies of both
// answers land in `jar`. Returns the CSRF token (possibly empty).
[[nodiscard]] Result<std::string> log_in(const net::HttpClient& client, std::string_view base_url, CookieJar& jar,
                                         std::string_view username, std::string_view password);

// The part of the login answer its verdict reads: /loginInfoTO/successful.
struct LoginInfo {
    bool successful = false;  // the JSON value true; any other value is false
};

struct LoginAnswer {
    std::optional<LoginInfo> login_info;  // "loginInfoTO"; absent unless an object
};

// The login answer's verdict: success when the answer has the JSON value true at
// /loginInfoTO/successful (of a member given twice, the last counts). A body that is not JSON is
// the IO kind, "Failed to read JSON: {}" with the parser's message; any other answer the login
// kind, "Login failed: {}" with the answer pretty-printed (members in name order, two blanks per
// level).
[[nodiscard]] Status check_login_answer(std::string_view body);

// The login JSON body: {"password":...,"username":...}.
[[nodiscard]] std::string login_body(std::string_view username, std::string_view password);

// "/api/accounts/switch?accountId=" with the id percent-encoded (plain ids are unchanged).
[[nodiscard]] std::string switch_url(std::string_view base_url, std::string_view account_id);

// Outcome of a switch request that got an answer.
struct SwitchReply {
    long status = 0;
    // For a status of 400 or more: the mapped HTTP error (the "[auth] switch_account got" line
    // has already been printed). The connect sequence goes on regardless; the broker operation
    // reports it.
    std::optional<CoreError> status_error;
};

// Posts the account switch. Cookies of every answer are stored, also of a refused switch. A
// transport failure is the HTTP kind with the client's description.
[[nodiscard]] Result<SwitchReply> send_switch_request(const net::HttpClient& client, std::string_view base_url,
                                                      std::string_view csrf_token, CookieJar& jar,
                                                      std::string_view account_id);

}  // namespace quennet::dxtrade
