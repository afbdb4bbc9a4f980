// The simulated platform's HTTP side: sessions, CSRF, the login page and the REST endpoints.

#include "platform.hpp"

#include "trading.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>

namespace quennet::sim::detail {
namespace {

using nlohmann::json;

constexpr std::string_view session_cookie = "JSESSIONID";
constexpr std::string_view json_type = "application/json;charset=UTF-8";
constexpr std::string_view stream_path = "/client/connector";

std::map<std::string, std::string> request_cookies(const SimRequest& r) {
    std::map<std::string, std::string> out;
    for (auto& [name, value] : r.headers) {
        if (name.size() != 6 || !std::equal(name.begin(), name.end(), "cookie", [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == b;
            }))
            continue;
        std::string_view rest = value;
        while (!rest.empty()) {
            auto semi = rest.find(';');
            auto part = rest.substr(0, semi);
            auto eq = part.find('=');
            if (eq != std::string_view::npos) {
                auto trim = [](std::string_view s) {
                    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
                    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
                    return std::string(s);
                };
                out.emplace(trim(part.substr(0, eq)), trim(part.substr(eq + 1)));
            }
            if (semi == std::string_view::npos) break;
            rest.remove_prefix(semi + 1);
        }
    }
    return out;
}

}  // namespace

const std::string& default_login_page() {
    static const std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<meta name=\"csrf\" content=\"{csrf}\">\n<title>Trading platform</title>\n</head>\n"
        "<body><div id=\"root\"></div><script src=\"/static/app.js\"></script></body>\n</html>\n";
    return page;
}

std::string dump(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string id_text(const json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return {};
    return dump(v);
}

HttpAnswer json_answer(int status, const json& body) {
    HttpAnswer a;
    a.status = status;
    a.headers.emplace_back("Content-Type", json_type);
    a.body = dump(body);
    return a;
}

HttpAnswer error_answer(int status, std::string_view code, std::string message) {
    return json_answer(status, json{{"errorCode", code}, {"errorMessage", std::move(message)}});
}

Platform::Platform(DxScenario scenario, DxSimOptions options)
    : scenario_(std::move(scenario)), options_(options), rng_(std::random_device{}()),
      login_page_(default_login_page()) {}

std::string Platform::envelope(std::string_view type, const json& account_id, const json& body) {
    return fmt::format(R"({{"type":{},"accountId":{},"body":{}}})", dump(json(type)), dump(account_id),
                       dump(body));
}

// ---------------------------------------------------------------- HTTP

HttpAnswer Platform::handle_http(SimRequest request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    changed_.notify_all();
    HttpAnswer a;
    if (auto failed = injected_failure(request.path))
        a = std::move(*failed);
    else
        a = route(request);
    a.delay = delay_for(request.path);
    after_answer_switches(request.path, a);
    finish(request, a);
    return a;
}

bool Platform::take(std::map<std::string, Failure>& table, const std::string& path, Failure* out) {
    auto it = table.find(path);
    if (it == table.end()) return false;
    if (it->second.skip > 0) {
        --it->second.skip;
        return false;
    }
    *out = it->second;
    if (it->second.times > 0 && --it->second.times == 0) table.erase(it);
    return true;
}

std::optional<HttpAnswer> Platform::injected_failure(const std::string& path) {
    Failure f;
    if (take(breaks_, path, &f)) {
        HttpAnswer a;
        a.breakage = f.how;
        return a;
    }
    if (!take(failures_, path, &f)) return std::nullopt;
    HttpAnswer a;
    a.status = f.status;
    a.headers.emplace_back("Content-Type", "text/plain;charset=UTF-8");
    a.body = f.body;
    return a;
}

void Platform::after_answer_switches(const std::string& path, HttpAnswer& a) const {
    if (auto it = break_streams_on_.find(path); it != break_streams_on_.end()) a.break_streams = it->second;
    if (!refuse_after_.empty() && refuse_after_ == path) a.stop_listening = true;
}

std::chrono::milliseconds Platform::delay_for(const std::string& path) const {
    auto it = delays_.find(path);
    return it == delays_.end() ? std::chrono::milliseconds{0} : it->second;
}

void Platform::finish(const SimRequest& r, HttpAnswer& a) const {
    if (!gzip_ || a.body.empty()) return;
    auto accept = r.header("Accept-Encoding");
    if (!accept || accept->find("gzip") == std::string::npos) return;
    a.body = gzip_compress(a.body);
    a.headers.emplace_back("Content-Encoding", "gzip");
}

Platform::Session* Platform::session_of(const SimRequest& r, std::string* id) {
    auto cookies = request_cookies(r);
    auto c = cookies.find(std::string(session_cookie));
    if (c == cookies.end()) return nullptr;
    auto s = sessions_.find(c->second);
    if (s == sessions_.end()) return nullptr;
    if (id) *id = c->second;
    return &s->second;
}

// REST calls after login need the authenticated session cookie and its CSRF token.
std::optional<HttpAnswer> Platform::check_access(const SimRequest& r) {
    auto* s = session_of(r);
    if (!s || !s->authenticated)
        return error_answer(401, "UNAUTHORIZED", "Session is not authenticated");
    auto token = r.header("X-CSRF-Token");
    if (!token || *token != s->csrf) return error_answer(403, "CSRF_TOKEN_INVALID", "Invalid CSRF token");
    return std::nullopt;
}

HttpAnswer Platform::route(const SimRequest& r) {
    const auto& p = r.path;
    if (p == "/" || p == "/login") {
        if (r.method != "GET") return error_answer(405, "METHOD_NOT_ALLOWED", "Method not allowed");
        return login_page(r);
    }
    if (p == "/api/auth/login") {
        if (r.method != "POST") return error_answer(405, "METHOD_NOT_ALLOWED", "Method not allowed");
        return login(r);
    }
    if (p == stream_path) {
        // A plain request here is Atmosphere's close notice for a stream.
        HttpAnswer a;
        a.headers.emplace_back("Content-Type", "text/plain;charset=UTF-8");
        if (r.query_param("X-Atmosphere-Transport") == "close")
            a.close_stream = r.query_param("X-Atmosphere-tracking-id").value_or("");
        else
            a.status = 400;
        return a;
    }
    if (p.starts_with("/api/")) {
        if (auto denied = check_access(r)) return std::move(*denied);
        if (p == "/api/accounts/switch") {
            if (r.method != "POST") return error_answer(405, "METHOD_NOT_ALLOWED", "Method not allowed");
            return switch_account(r);
        }
        if (p == "/api/userSettings") {
            if (r.method != "PUT" && r.method != "GET")
                return error_answer(405, "METHOD_NOT_ALLOWED", "Method not allowed");
            return user_settings_answer(r);
        }
        if (auto a = trading_answer(r, scenario_, trading_)) return std::move(*a);
    }
    return error_answer(404, "NOT_FOUND", fmt::format("No endpoint {} {}", r.method, p));
}

HttpAnswer Platform::login_page(const SimRequest& r) {
    std::string id;
    Session* s = session_of(r, &id);
    HttpAnswer a;
    if (!s) {
        id = random_hex(16);
        s = &sessions_[id];
        s->csrf = scenario_.csrf_token.empty() ? random_hex(16) : scenario_.csrf_token;
        a.headers.emplace_back("Set-Cookie", fmt::format("{}={}; Path=/; HttpOnly", session_cookie, id));
    }
    a.headers.emplace(a.headers.begin(), "Content-Type", "text/html;charset=UTF-8");
    a.body = login_page_;
    for (auto at = a.body.find("{csrf}"); at != std::string::npos; at = a.body.find("{csrf}", at))
        a.body.replace(at, 6, s->csrf);
    return a;
}

HttpAnswer Platform::login(const SimRequest& r) {
    auto body = json::parse(r.body, nullptr, false);
    if (body.is_discarded() || !body.is_object() || !body.contains("username") ||
        !body.contains("password") || !body["username"].is_string() || !body["password"].is_string())
        return error_answer(400, "BAD_REQUEST", "Expected a JSON object with username and password");
    std::string id;
    Session* s = session_of(r, &id);
    std::vector<std::pair<std::string, std::string>> cookies;
    if (!s) {
        id = random_hex(16);
        s = &sessions_[id];
        s->csrf = scenario_.csrf_token.empty() ? random_hex(16) : scenario_.csrf_token;
        cookies.emplace_back("Set-Cookie", fmt::format("{}={}; Path=/; HttpOnly", session_cookie, id));
    }
    if (body["username"] != scenario_.username || body["password"] != scenario_.password) {
        return json_answer(200, json{{"loginInfoTO",
                                      {{"successful", false},
                                       {"errorCode", "INVALID_CREDENTIALS"},
                                       {"errorMessage", "Invalid username or password"}}}});
    }
    s->authenticated = true;
    auto a = json_answer(200, json{{"loginInfoTO",
                                    {{"successful", true},
                                     {"username", scenario_.username},
                                     {"sessionTimeout", 1800}}}});
    for (auto& c : cookies) a.headers.push_back(std::move(c));
    a.headers.emplace_back("Set-Cookie", fmt::format("DXTFID={}; Path=/; Secure; HttpOnly", random_hex(8)));
    return a;
}

HttpAnswer Platform::switch_account(const SimRequest& r) {
    auto wanted = r.query_param("accountId").value_or("");
    bool known = std::any_of(scenario_.accounts.begin(), scenario_.accounts.end(),
                             [&](const json& acc) { return id_text(acc.at("id")) == wanted; });
    if (!known) return error_answer(400, "ACCOUNT_NOT_FOUND", fmt::format("Account {} not found", wanted));
    scenario_.current_account = wanted;
    auto a = json_answer(200, json::object());
    a.headers.emplace_back("Set-Cookie", fmt::format("ACCOUNT_CONTEXT={}; Path=/", ++account_context_));
    if (scenario_.push_account_switched)
        a.push_payloads.push_back(
            envelope("ACCOUNT_SWITCHED", account_id_value(wanted), json{{"accountId", wanted}}));
    return a;
}

HttpAnswer Platform::user_settings_answer(const SimRequest& r) {
    if (r.method == "PUT") {
        auto body = json::parse(r.body, nullptr, false);
        if (body.is_discarded() || !body.is_object() || !body.contains("settings") ||
            !body["settings"].is_object())
            return error_answer(400, "BAD_REQUEST", "Expected {\"settings\":{...}}");
        for (auto& [k, v] : body["settings"].items()) {
            if (!v.is_string()) return error_answer(400, "BAD_REQUEST", "Setting values must be strings");
            scenario_.user_settings[k] = v;
        }
    }
    return json_answer(200, json{{"settings", scenario_.user_settings}});
}

// ---------------------------------------------------------------- helpers

std::string Platform::random_hex(std::size_t bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes; ++i) out += fmt::format("{:02x}", static_cast<unsigned>(rng_() & 0xFF));
    return out;
}

std::string Platform::random_uuid() {
    auto h = random_hex(16);
    h[12] = '4';                                   // version 4
    h[16] = "89ab"[std::stoi(h.substr(16, 1), nullptr, 16) & 3];  // RFC 4122 variant
    return fmt::format("{}-{}-{}-{}-{}", h.substr(0, 8), h.substr(8, 4), h.substr(12, 4), h.substr(16, 4),
                       h.substr(20));
}

std::string gzip_compress(std::string_view data) {
    z_stream zs{};
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::string out(deflateBound(&zs, data.size()) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

}  // namespace quennet::sim::detail
