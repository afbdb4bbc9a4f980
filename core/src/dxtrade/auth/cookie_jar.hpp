#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>

namespace quennet::dxtrade {

// The cookies that carry the login: a plain name-to-value map. No domain, path, expiry or secure
// attribute is kept; a cookie set again replaces the old value; nothing is ever removed.
class CookieJar {
public:
    // Stores one Set-Cookie value: the text before the first ';', split at its first '=', both
    // halves trimmed. A value without '=' in that first part is ignored.
    void store(std::string_view set_cookie);
    void store_all(std::span<const std::string> set_cookies);

    // "name=value" entries joined with "; " (empty when the jar is empty).
    [[nodiscard]] std::string header() const;

    [[nodiscard]] const std::map<std::string, std::string, std::less<>>& entries() const { return cookies_; }

private:
    std::map<std::string, std::string, std::less<>> cookies_;
};

}  // namespace quennet::dxtrade
