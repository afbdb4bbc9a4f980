#include "dxtrade/auth/cookie_jar.hpp"

namespace quennet::dxtrade {

namespace {

std::string_view trim(std::string_view s) {
    constexpr std::string_view kSpace = " \t\r\n\f\v";
    auto first = s.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    auto last = s.find_last_not_of(kSpace);
    return s.substr(first, last - first + 1);
}

}  // namespace

void CookieJar::store(std::string_view set_cookie) {
    std::string_view pair = set_cookie.substr(0, set_cookie.find(';'));
    auto eq = pair.find('=');
    if (eq == std::string_view::npos) return;
    std::string_view name = trim(pair.substr(0, eq));
    std::string_view value = trim(pair.substr(eq + 1));
    cookies_.insert_or_assign(std::string(name), std::string(value));
}

void CookieJar::store_all(std::span<const std::string> set_cookies) {
    for (const auto& c : set_cookies) store(c);
}

std::string CookieJar::header() const {
    std::string out;
    for (const auto& [name, value] : cookies_) {
        if (!out.empty()) out += "; ";
        out += name;
        out += '=';
        out += value;
    }
    return out;
}

}  // namespace quennet::dxtrade
