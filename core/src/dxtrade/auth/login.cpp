#include "dxtrade/auth/login.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dxtrade/browser.hpp"
#include "platform/diag.hpp"

namespace quennet::dxtrade {

std::string scrape_csrf(std::string_view page) {
    auto name = page.find(R"(name="csrf")");
    if (name == std::string_view::npos) return {};
    constexpr std::string_view kContent = R"(content=")";
    auto content = page.find(kContent, name);
    if (content == std::string_view::npos) return {};
    auto start = content + kContent.size();
    auto end = page.find('"', start);
    if (end == std::string_view::npos) return {};
    return std::string(page.substr(start, end - start));
}

std::string login_body(std::string_view username, std::string_view password) {
    nlohmann::json body = nlohmann::json::object();
    body["password"] = std::string(password);
    body["username"] = std::string(username);
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<std::string> log_in(const net::HttpClient& client, std::string_view base_url, CookieJar& jar,
                           std::string_view username, std::string_view password) {
    net::HttpRequest page_request{"GET", std::string(base_url), login_page_headers(), std::nullopt};
    auto page = client.send(page_request);
    if (!page) return fail(net::to_core_error(page.error()).at_step(ErrorStep::Connection));
    jar.store_all(page->set_cookies);
    std::string csrf = scrape_csrf(page->body);

    net::HttpRequest login_request{"POST", fmt::format("{}/api/auth/login", base_url),
                                   login_headers(base_url, jar.header()), login_body(username, password)};
    auto answer = client.send(login_request);
    if (!answer) return fail(net::to_core_error(answer.error()).at_step(answer.error().kind == net::HttpError::Kind::Transport ? ErrorStep::Connection : ErrorStep::Login));
    jar.store_all(answer->set_cookies);

    nlohmann::json reply;
    try {
        reply = nlohmann::json::parse(answer->body);
    } catch (const nlohmann::json::exception& e) {
        return fail(CoreError::io(fmt::format("Failed to read JSON: {}", e.what())).at_step(ErrorStep::Login));
    }
    static const nlohmann::json::json_pointer kSuccess("/loginInfoTO/successful");
    bool ok = false;
    try {
        ok = reply.contains(kSuccess) && reply.at(kSuccess).is_boolean() && reply.at(kSuccess).get<bool>();
    } catch (const nlohmann::json::exception&) {
        ok = false;  // e.g. "loginInfoTO" is an array and "successful" is no index
    }
    if (!ok)
        return fail(CoreError::login(fmt::format(
            "Login failed: {}", reply.dump(2, ' ', false, nlohmann::json::error_handler_t::replace))).at_step(ErrorStep::Login));
    return csrf;
}

std::string switch_url(std::string_view base_url, std::string_view account_id) {
    return fmt::format("{}/api/accounts/switch?accountId={}", base_url, net::percent_encode(account_id));
}

Result<SwitchReply> send_switch_request(const net::HttpClient& client, std::string_view base_url,
                                        std::string_view csrf_token, CookieJar& jar, std::string_view account_id) {
    net::HttpRequest request{"POST", switch_url(base_url, account_id), switch_headers(base_url, csrf_token, jar.header()),
                             std::nullopt};
    auto answer = client.send(request);
    if (answer) {
        jar.store_all(answer->set_cookies);
        return SwitchReply{answer->status, std::nullopt};
    }
    const net::HttpError& error = answer.error();
    if (error.kind == net::HttpError::Kind::Transport) return fail(net::to_core_error(error).at_step(ErrorStep::Connection));
    jar.store_all(error.response.set_cookies);
    diag::line(diag::Switch::Always, "[auth] switch_account got {} for account {}: {}", error.response.status,
               account_id, error.response.body);
    return SwitchReply{error.response.status, net::to_core_error(error)};
}

}  // namespace quennet::dxtrade
