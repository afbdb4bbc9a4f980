#pragma once

// Shared pieces of the simulator tests: a small scenario and a browser-like login.

#include "dxtrade_sim.hpp"
#include "raw_client.hpp"
#include "support/dxtrade_harness.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace quennet::test {

using nlohmann::json;
using sim::DxScenario;
using sim::DxTradeSim;

inline DxScenario small_scenario() {
    DxScenario s;
    s.username = "trader";
    s.password = "s3cret";
    s.csrf_token = "csrf-fixed-token";
    s.accounts = json::array({{{"id", 11}, {"accountCode", "P-11"}, {"paperMoney", true}},
                              {{"id", "22"}, {"accountCode", "P-22"}, {"paperMoney", true}}});
    s.current_account = "11";
    s.metrics["11"] = {{"equity", 100.0}};
    s.metrics["22"] = {{"equity", 200.0}};
    s.positions["11"] = json::array({{{"uid", "p1"}, {"symbol", "AAPL"}, {"quantity", 5}}});
    s.positions["22"] = json::array({{{"uid", "p2"}, {"symbol", "MSFT"}, {"quantity", -3}}});
    s.orders["11"] = json::array();
    s.instruments = json::array({{{"id", 1}, {"symbol", "AAPL"}}});
    return s;
}

inline std::unique_ptr<DxTradeSim> start_sim(DxScenario s = small_scenario(), sim::DxSimOptions o = {}) {
    return testing::start_dxtrade_sim(std::move(s), o);
}

// Cookie name -> value, taken from Set-Cookie headers.
inline void store_cookies(const RawReply& r, std::map<std::string, std::string>& jar) {
    for (auto& c : r.all("Set-Cookie")) {
        auto pair = c.substr(0, c.find(';'));
        auto eq = pair.find('=');
        if (eq != std::string::npos) jar[pair.substr(0, eq)] = pair.substr(eq + 1);
    }
}

inline std::string cookie_header(const std::map<std::string, std::string>& jar) {
    std::string out;
    for (auto& [k, v] : jar) out += (out.empty() ? "" : "; ") + k + "=" + v;
    return out;
}

struct Login {
    std::map<std::string, std::string> jar;
    std::string csrf;
    [[nodiscard]] std::string cookies() const { return cookie_header(jar); }
};

// Login page, CSRF scrape and JSON login, as a browser does it.
inline Login login(std::uint16_t port, const std::string& user, const std::string& pass) {
    Login l;
    auto page = raw_request(port, "GET", "/", {});
    store_cookies(page, l.jar);
    auto at = page.body.find("name=\"csrf\"");
    if (at != std::string::npos) {
        auto c = page.body.find("content=\"", at);
        if (c != std::string::npos) l.csrf = page.body.substr(c + 9, page.body.find('"', c + 9) - c - 9);
    }
    auto res = raw_request(port, "POST", "/api/auth/login",
                           {{"Content-Type", "application/json"}, {"Cookie", l.cookies()}},
                           json{{"password", pass}, {"username", user}}.dump());
    store_cookies(res, l.jar);
    return l;
}

inline Login login(const DxTradeSim& sim, const std::string& user = "trader", const std::string& pass = "s3cret") {
    return login(sim.port(), user, pass);
}

inline const std::string stream_target =
    "/client/connector?X-Atmosphere-tracking-id=0&X-Atmosphere-Framework=2.3.2-javascript"
    "&X-Atmosphere-Transport=websocket&X-Atmosphere-TrackMessageSize=true"
    "&Content-Type=text%2Fx-gwt-rpc%3B+charset%3DUTF-8&X-atmo-protocol=true&sessionState=dx-new&guest-mode=false";

// UTF-16 length counted independently of the simulator: every byte that does not continue a
// sequence starts a code point; four-byte sequences take two units.
inline std::size_t utf16_units(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s) {
        if ((c & 0xC0) != 0x80) ++n;
        if (c >= 0xF0) ++n;
    }
    return n;
}

// Cuts a stream text into its "len|payload" units by their lengths.
inline std::vector<std::string> cut_units(const std::string& text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        auto bar = text.find('|', i);
        if (bar == std::string::npos) return out;
        std::size_t want = std::stoul(text.substr(i, bar - i));
        std::size_t j = bar + 1, units = 0;
        while (j < text.size() && units < want) {
            unsigned char c = static_cast<unsigned char>(text[j]);
            std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            units += len == 4 ? 2 : 1;
            j += len;
        }
        out.push_back(text.substr(bar + 1, j - bar - 1));
        i = j;
    }
    return out;
}

}  // namespace quennet::test
