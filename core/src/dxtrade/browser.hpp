#pragma once

#include <string>
#include <string_view>

#include "net/http_client.hpp"

namespace quennet::dxtrade {

// The browser identity every request of the connector carries.
inline constexpr std::string_view kUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/133.0.0.0 Safari/537.36";
inline constexpr std::string_view kSecChUa =
    R"("Not(A:Brand";v="99", "Google Chrome";v="133", "Chromium";v="133")";
inline constexpr std::string_view kSecChUaMobile = "?0";
inline constexpr std::string_view kSecChUaPlatform = R"("Linux")";
inline constexpr std::string_view kAcceptLanguage = "en-US,en;q=0.9";
inline constexpr std::string_view kAcceptEncoding = "gzip, deflate, br, zstd";
inline constexpr std::string_view kJsonContentType = "application/json; charset=UTF-8";
inline constexpr std::string_view kPageAccept =
    "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/*;q=0.8";

// Headers of the login page GET (no cookie, origin or referer).
[[nodiscard]] net::HeaderList login_page_headers();

// Headers of the login POST (no CSRF token, no tracking id).
[[nodiscard]] net::HeaderList login_headers(std::string_view base_url, std::string_view cookie);

// Headers of the account-switch POST: the REST set without the tracking id.
[[nodiscard]] net::HeaderList switch_headers(std::string_view base_url, std::string_view csrf_token,
                                             std::string_view cookie);

// The sixteen headers of every REST call after login.
[[nodiscard]] net::HeaderList rest_headers(std::string_view base_url, std::string_view csrf_token,
                                           std::string_view tracking_id, std::string_view cookie);

// Headers of the user-settings PUT fallback.
[[nodiscard]] net::HeaderList user_settings_headers(std::string_view csrf_token, std::string_view cookie);

// The HTTP client settings of the connector (user agent, proxy from the environment).
[[nodiscard]] net::HttpClientOptions http_client_options();

}  // namespace quennet::dxtrade
