#include "dxtrade/auth/login.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dxtrade/browser.hpp"
#include "model/json_reader.hpp"
#include "model/utf8.hpp"
#include "platform/diag.hpp"

namespace quennet {

QUENNET_DECLARE_RECORD_READERS(dxtrade::LoginInfo)
QUENNET_DECLARE_RECORD_READERS(dxtrade::LoginAnswer)

namespace detail {

// True exactly for the JSON value true; never fails.
struct IsTrue {
    static ReadStatus read(Element e, bool& out) {
        out = e.is_bool() && e.get_bool().value_unsafe();
        return {};
    }
};

// A nested record when the value is an object; absent for any other value.
struct ObjectOrAbsent {
    template <class V>
    static ReadStatus read(Element e, std::optional<V>& out) {
        if (!e.is_object()) {
            out.reset();
            return {};
        }
        out.emplace();
        return read_record_into<V>(e, *out);
    }
};

// Both records read a member given twice by its last value, as the answer read as a map would.
template <>
struct RecordSchema<dxtrade::LoginInfo> {
    static constexpr std::string_view name = "LoginInfo";
    static constexpr bool positional = false;
    static constexpr bool last_of_repeated = true;
    static constexpr std::array members{
        member<&dxtrade::LoginInfo::successful, IsTrue>("successful"),
    };
};

template <>
struct RecordSchema<dxtrade::LoginAnswer> {
    static constexpr std::string_view name = "LoginAnswer";
    static constexpr bool positional = false;
    static constexpr bool last_of_repeated = true;
    static constexpr std::array members{
        member<&dxtrade::LoginAnswer::login_info, ObjectOrAbsent>("loginInfoTO"),
    };
};

}  // namespace detail

QUENNET_DEFINE_RECORD_READERS(dxtrade::LoginInfo)
QUENNET_DEFINE_RECORD_READERS(dxtrade::LoginAnswer)

namespace dxtrade {

namespace {

// Keeps the message of the syntax error nlohmann's parser stops at; builds no value.
class SyntaxCheck final : public nlohmann::json_sax<nlohmann::json> {
public:
    std::string error;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        error = e.what();
        return false;
    }
};

// Why `body` is not JSON. The answer is read with simdjson; a body it refuses is described in
// nlohmann's words where nlohmann refuses it too, as they give the line, the column and the text
// last read ("... at line 1, column 1: ... last read: '<'" for an HTML page), which simdjson's
// error codes do not. The few bodies only simdjson refuses (integers beyond 64 bits, nesting
// deeper than kMaxJsonDepth) keep simdjson's message.
std::string syntax_error_text(std::string_view body, const ReadError& error) {
    SyntaxCheck check;
    if (!nlohmann::json::sax_parse(body, &check) && !check.error.empty()) return std::move(check.error);
    return error.text();
}

}  // namespace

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

    if (auto checked = check_login_answer(answer->body); !checked)
        return fail(std::move(checked.error()).at_step(ErrorStep::Login));
    return csrf;
}

Status check_login_answer(std::string_view body) {
    auto parsed = parse_json(utf8::without_bom(body));
    if (!parsed)
        return fail(CoreError::io(fmt::format("Failed to read JSON: {}", syntax_error_text(body, parsed.error()))));
    LoginAnswer answer;
    if (read_record_into<LoginAnswer>(*parsed, answer) && answer.login_info && answer.login_info->successful) return {};
    // Any other answer, an array or a scalar included, is a refusal, shown whole.
    return fail(CoreError::login(fmt::format(
        "Login failed: {}", to_json_value(*parsed).dump(2, ' ', false, nlohmann::json::error_handler_t::replace))));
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

}  // namespace dxtrade
}  // namespace quennet
