#include "dxtrade/browser.hpp"

namespace quennet::dxtrade {

namespace {

using H = std::pair<std::string, std::string>;

H h(std::string_view name, std::string_view value) { return {std::string(name), std::string(value)}; }

// The REST set; `tracking_id` absent leaves out X-Atmosphere-tracking-id (switch request).
net::HeaderList ajax_headers(std::string_view base_url, std::string_view csrf_token, const std::string_view* tracking_id,
                             std::string_view cookie) {
    net::HeaderList list{
        h("Content-Type", kJsonContentType),
        h("Accept", "*/*"),
        h("Accept-Language", kAcceptLanguage),
        h("Accept-Encoding", kAcceptEncoding),
        h("X-Requested-With", "XMLHttpRequest"),
        h("X-CSRF-Token", csrf_token),
    };
    if (tracking_id) list.push_back(h("X-Atmosphere-tracking-id", *tracking_id));
    list.push_back(h("Sec-CH-UA", kSecChUa));
    list.push_back(h("Sec-CH-UA-Mobile", kSecChUaMobile));
    list.push_back(h("Sec-CH-UA-Platform", kSecChUaPlatform));
    list.push_back(h("Sec-Fetch-Dest", "empty"));
    list.push_back(h("Sec-Fetch-Mode", "cors"));
    list.push_back(h("Sec-Fetch-Site", "same-origin"));
    list.push_back(h("Origin", base_url));
    list.push_back(h("Referer", std::string(base_url) + "/"));
    list.push_back(h("Cookie", cookie));
    return list;
}

}  // namespace

net::HeaderList login_page_headers() {
    return {
        h("Accept", kPageAccept),
        h("Accept-Language", kAcceptLanguage),
        h("Accept-Encoding", kAcceptEncoding),
        h("Sec-CH-UA", kSecChUa),
        h("Sec-CH-UA-Mobile", kSecChUaMobile),
        h("Sec-CH-UA-Platform", kSecChUaPlatform),
        h("Sec-Fetch-Dest", "document"),
        h("Sec-Fetch-Mode", "navigate"),
        h("Sec-Fetch-Site", "none"),
        h("Sec-Fetch-User", "?1"),
        h("Upgrade-Insecure-Requests", "1"),
    };
}

net::HeaderList login_headers(std::string_view base_url, std::string_view cookie) {
    return {
        h("Content-Type", kJsonContentType),
        h("Accept", "*/*"),
        h("Accept-Language", kAcceptLanguage),
        h("Accept-Encoding", kAcceptEncoding),
        h("X-Requested-With", "XMLHttpRequest"),
        h("Sec-CH-UA", kSecChUa),
        h("Sec-CH-UA-Mobile", kSecChUaMobile),
        h("Sec-CH-UA-Platform", kSecChUaPlatform),
        h("Sec-Fetch-Dest", "empty"),
        h("Sec-Fetch-Mode", "cors"),
        h("Sec-Fetch-Site", "same-origin"),
        h("Origin", base_url),
        h("Referer", std::string(base_url) + "/"),
        h("Cookie", cookie),
    };
}

net::HeaderList switch_headers(std::string_view base_url, std::string_view csrf_token, std::string_view cookie) {
    return ajax_headers(base_url, csrf_token, nullptr, cookie);
}

net::HeaderList rest_headers(std::string_view base_url, std::string_view csrf_token, std::string_view tracking_id,
                             std::string_view cookie) {
    return ajax_headers(base_url, csrf_token, &tracking_id, cookie);
}

net::HeaderList user_settings_headers(std::string_view csrf_token, std::string_view cookie) {
    return {
        h("Content-Type", kJsonContentType),
        h("X-CSRF-Token", csrf_token),
        h("Cookie", cookie),
    };
}

net::HttpClientOptions http_client_options() {
    net::HttpClientOptions options;
    options.user_agent = std::string(kUserAgent);
    options.accept_encoding = std::string(kAcceptEncoding);
    options.proxy = net::proxy_from_environment();
    return options;
}

}  // namespace quennet::dxtrade
