#include <string>
#include <string_view>

#include <fmt/format.h>

#include "dxtrade/auth/cookie_jar.hpp"
#include "dxtrade/auth/login.hpp"
#include "fuzz_entries.hpp"

namespace quennet::fuzz {

std::string auth_input(std::string_view data) {
    const std::string csrf = dxtrade::scrape_csrf(data);
    if (!csrf.empty()) {
        if (csrf.find('"') != std::string::npos) return fmt::format("CSRF token {:?} holds a quote", csrf);
        if (data.find(fmt::format("content=\"{}\"", csrf)) == std::string_view::npos) {
            return fmt::format("CSRF token {:?} is not a content value of the page", csrf);
        }
    }

    dxtrade::CookieJar jar;
    for (std::size_t begin = 0; begin <= data.size();) {
        std::size_t end = data.find('\n', begin);
        if (end == std::string_view::npos) end = data.size();
        jar.store(data.substr(begin, end - begin));
        begin = end + 1;
    }
    // The Cookie header, cut at "; " and stored again, gives the same cookies.
    const std::string header = jar.header();
    dxtrade::CookieJar again;
    if (!header.empty()) {
        for (std::size_t begin = 0;;) {
            const std::size_t end = header.find("; ", begin);
            again.store(std::string_view(header).substr(begin, end == std::string::npos ? end : end - begin));
            if (end == std::string::npos) break;
            begin = end + 2;
        }
    }
    if (again.entries() != jar.entries()) return fmt::format("Cookie header {:?} reads back different", header);
    return {};
}

}  // namespace quennet::fuzz
