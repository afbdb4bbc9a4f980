#pragma once

// Shared pieces of the DXtrade fault tests: a small platform with two paper accounts where the
// connect has to switch to the second one (so every step of the sequence runs, the reconnect and
// the stock-route write included), and the fault table over those steps.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dxtrade_sim.hpp"
#include "support/dxtrade_harness.hpp"
#include "support/ports.hpp"

namespace quennet::faults {

using nlohmann::json;
using quennet::testing::closed_port;

inline sim::DxScenario scenario() {
    sim::DxScenario s;
    s.username = "fault.user";
    s.password = "fault-pw-7";
    s.csrf_token = "csrf-faults";
    s.accounts = json::parse(R"([
        {"id": 1001, "accountCode": "P-1001", "paperMoney": true, "currency": "USD"},
        {"id": 1002, "accountCode": "P-1002", "paperMoney": true, "currency": "USD"}
    ])");
    s.current_account = "1001";
    s.metrics["1002"] = json{{"equity", 2500.5}};
    s.positions["1002"] = json::parse(R"([{"positionKey":{"instrumentId":1,"positionCode":"AAPL"},"quantity":10,"symbol":"AAPL"}])");
    s.instruments = json::parse(R"([{"id":1,"symbol":"AAPL"}])");
    s.default_routes = json::parse(R"({"1002":{"STOCK":"ROUTE-B"}})");
    return s;
}

// How a case ends.
enum class Outcome {
    Full,          // connected: the second account with everything its stream sent
    AccountOnly,   // connected: the second account, nothing but ACCOUNTS from the new stream
    FirstAccount,  // connected: the switch was refused, the stream still reports the first account
    Failed,        // the connect failed with `error`
};

// The waits a case goes through on its way to its end; their sum (plus a margin) bounds its time.
enum Wait : unsigned {
    None = 0,
    Burst = 1,            // a first burst that brings ACCOUNTS: the wait after it
    SilentBurst = 2,      // a first burst that never brings ACCOUNTS: the whole first wait
    Switch = 4,           // the sleep after the switch and the drain
    Reconnect = 8,        // the new stream's burst (with ACCOUNTS)
    SilentReconnect = 16, // the new stream's burst without ACCOUNTS
    Write = 32,           // the sleep after the settings message
    HttpIdle = 64,        // an HTTP answer that never comes
    StreamConnect = 128,  // a stream upgrade that is never answered
};
constexpr Wait operator|(Wait a, Wait b) { return static_cast<Wait>(static_cast<unsigned>(a) | b); }

// One step of the connect sequence broken one way.
struct FaultCase {
    std::string step;
    std::string fault;
    std::function<void(sim::DxTradeSim&)> arm;  // sets the fault on a fresh simulator
    Outcome outcome;
    // Failed: the error as CoreError shows it. Connected: extra lines on standard error (may be
    // empty). "{base}" stands for the simulator's base URL.
    std::string text;
    Wait waits = None;
    bool refused_base = false;      // the base URL names a port nobody listens on
    bool configure_account = true;  // the configuration names account 1002
};

// The longest a case may take with these waits: every wait on its path, plus `margin`.
template <class Options>
std::chrono::milliseconds time_bound(const FaultCase& c, const Options& o, std::chrono::milliseconds margin) {
    using std::chrono::milliseconds;
    milliseconds t = margin;
    if (c.waits & Burst) t += o.after_accounts_wait;
    if (c.waits & SilentBurst) t += o.first_burst_wait;
    if (c.waits & Switch) t += o.switch_sleep + o.drain_duration;
    if (c.waits & Reconnect) t += o.after_accounts_wait;
    if (c.waits & SilentReconnect) t += o.first_burst_wait;
    if (c.waits & Write) t += o.settings_write_sleep;
    // A stalled answer is noticed within about a second of the idle time-out.
    if (c.waits & HttpIdle) t += o.http_idle_timeout + std::chrono::seconds(1);
    if (c.waits & StreamConnect) t += o.stream_connect_timeout;
    return t;
}

// The case's text with "{base}" and "{idle}" (the HTTP idle time-out in milliseconds) filled in.
inline std::string fill(std::string text, const std::string& base, std::chrono::milliseconds idle) {
    auto put = [&text](std::string_view name, const std::string& value) {
        for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
            text.replace(at, name.size(), value);
    };
    put("{base}", base);
    put("{idle}", std::to_string(idle.count()));
    return text;
}

}  // namespace quennet::faults

namespace quennet::faults {

// Every step of the connect sequence with the ways it can break. The texts are what the program
// reports for them.
inline std::vector<FaultCase> fault_cases() {
    using B = sim::Breakage;
    using S = sim::DxTradeSim;
    auto brk = [](std::string path, B how, int skip = 0) {
        return [path, how, skip](S& s) { s.break_endpoint(path, how, -1, skip); };
    };
    auto status = [](std::string path, int code, std::string body, int skip = 0) {
        return [path, code, body, skip](S& s) { s.fail_endpoint(path, code, body, -1, skip); };
    };
    auto stream = [](B how, int after, int which) { return [how, after, which](S& s) { s.break_stream(how, after, which); }; };
    auto on_switch = [](B how) { return [how](S& s) { s.break_streams_on("/api/accounts/switch", how); }; };
    // The new stream ends right after ACCOUNTS, so the settings message cannot go out and the
    // REST fallback runs into the given fault.
    auto put = [](std::function<void(S&)> fault) {
        return [fault](S& s) {
            s.break_stream(B::Close, 1, 2);
            fault(s);
        };
    };
    const std::string guard =
        "live account guard: account unknown is not a paper account (paperMoney=None). Set allow_live = true "
        "to trade on live accounts.";
    const std::string login = "/api/auth/login", ws = "/client/connector", sw = "/api/accounts/switch",
                      settings = "/api/userSettings";
    const std::string reset = "Failure when receiving data from the peer: Connection reset by peer";
    const std::string nothing = "Server returned nothing (no headers, no data)";
    const std::string garbage = "Unsupported protocol";
    const std::string stalled = "Timeout was reached: nothing received for {idle} ms";
    auto http = [](const std::string& url, const std::string& what) { return "HTTP error: " + url + ": " + what; };
    const std::string switch_url = "{base}/api/accounts/switch?accountId=1002";
    const std::string warning = "[connect] WARNING: Could not set default stock route via REST: {base}/api/userSettings: ";
    const Wait upto_switch = Burst | Switch;
    const Wait whole = Burst | Switch | Reconnect | Write;
    std::vector<FaultCase> c = {
        {"login page", "refused", [](S&) {}, Outcome::Failed,
         http("{base}", "Couldn't connect to server: Connection refused"), None, true},
        {"login page", "reset", brk("/", B::Reset), Outcome::Failed, http("{base}", reset)},
        {"login page", "closed", brk("/", B::Close), Outcome::Failed, http("{base}", nothing)},
        {"login page", "status", status("/", 503, "maintenance"), Outcome::Failed,
         "HTTP error: HTTP 503 from {base}/: maintenance"},
        {"login page", "garbage", brk("/", B::Garbage), Outcome::Failed, http("{base}", garbage)},
        {"login page", "silent", brk("/", B::Silence), Outcome::Failed, http("{base}", stalled), HttpIdle},
        {"login", "reset", brk(login, B::Reset), Outcome::Failed, http("{base}" + login, reset)},
        {"login", "closed", brk(login, B::Close), Outcome::Failed, http("{base}" + login, nothing)},
        {"login", "status", status(login, 500, "login service down"), Outcome::Failed,
         "HTTP error: HTTP 500 from {base}/api/auth/login: login service down"},
        {"login", "garbage", brk(login, B::Garbage), Outcome::Failed, http("{base}" + login, garbage)},
        {"login", "silent", brk(login, B::Silence), Outcome::Failed, http("{base}" + login, stalled), HttpIdle},
        {"stream upgrade", "refused", [login](S& s) { s.refuse_after(login); }, Outcome::Failed,
         "WebSocket error: Connection refused"},
        {"stream upgrade", "reset", brk(ws, B::Reset), Outcome::Failed, "WebSocket error: Connection reset by peer"},
        {"stream upgrade", "closed", brk(ws, B::Close), Outcome::Failed, "WebSocket error: end of stream"},
        {"stream upgrade", "status", status(ws, 503, "busy"), Outcome::Failed,
         "WebSocket error: The WebSocket handshake was declined by the remote peer"},
        {"stream upgrade", "garbage", brk(ws, B::Garbage), Outcome::Failed, "WebSocket error: bad version"},
        {"stream upgrade", "silent", brk(ws, B::Silence), Outcome::Failed,
         "WebSocket error: The socket was closed due to a timeout", StreamConnect},
        {"first burst", "closed", stream(B::Close, 3, 1), Outcome::Full, "", Switch | Reconnect | Write},
        {"first burst", "reset", stream(B::Reset, 3, 1), Outcome::Full, "", Switch | Reconnect | Write},
        {"first burst", "garbage", stream(B::Garbage, 3, 1), Outcome::Full, "", Switch | Reconnect | Write},
        {"first burst", "silent", stream(B::Silence, 3, 1), Outcome::Full, "", whole},
        {"first burst", "silent before ACCOUNTS", stream(B::Silence, 0, 1), Outcome::Full, "",
         SilentBurst | Switch | Reconnect | Write},
        {"first burst", "closed before ACCOUNTS, no account configured", stream(B::Close, 0, 1), Outcome::Failed,
         guard, None, false, false},
        {"account switch", "reset", brk(sw, B::Reset), Outcome::Failed, http(switch_url, reset), Burst},
        {"account switch", "closed", brk(sw, B::Close), Outcome::Failed, http(switch_url, nothing), Burst},
        {"account switch", "status", status(sw, 500, "switch refused"), Outcome::FirstAccount,
         "[auth] switch_account got 500 for account 1002: switch refused\n", whole},
        {"account switch", "garbage", brk(sw, B::Garbage), Outcome::Failed, http(switch_url, garbage), Burst},
        {"account switch", "silent", brk(sw, B::Silence), Outcome::Failed, http(switch_url, stalled),
         Burst | HttpIdle},
        {"drain after switch", "closed", on_switch(B::Close), Outcome::Full, "", whole},
        {"drain after switch", "reset", on_switch(B::Reset), Outcome::Full, "", whole},
        {"drain after switch", "garbage", on_switch(B::Garbage), Outcome::Full, "", whole},
        {"drain after switch", "silent", on_switch(B::Silence), Outcome::Full, "", whole},
        {"stream reconnect", "refused", [sw](S& s) { s.refuse_after(sw); }, Outcome::Failed,
         "WebSocket error: Connection refused", upto_switch},
        {"stream reconnect", "reset", brk(ws, B::Reset, 1), Outcome::Failed, "WebSocket error: Connection reset by peer",
         upto_switch},
        {"stream reconnect", "closed", brk(ws, B::Close, 1), Outcome::Failed, "WebSocket error: end of stream",
         upto_switch},
        {"stream reconnect", "status", status(ws, 503, "busy", 1), Outcome::Failed,
         "WebSocket error: The WebSocket handshake was declined by the remote peer", upto_switch},
        {"stream reconnect", "garbage", brk(ws, B::Garbage, 1), Outcome::Failed, "WebSocket error: bad version",
         upto_switch},
        {"stream reconnect", "silent", brk(ws, B::Silence, 1), Outcome::Failed,
         "WebSocket error: The socket was closed due to a timeout", upto_switch | StreamConnect},
        {"reconnect burst", "closed before ACCOUNTS", stream(B::Close, 0, 2), Outcome::Failed, guard, upto_switch},
        {"reconnect burst", "reset before ACCOUNTS", stream(B::Reset, 0, 2), Outcome::Failed, guard, upto_switch},
        {"reconnect burst", "garbage before ACCOUNTS", stream(B::Garbage, 0, 2), Outcome::Failed, guard, upto_switch},
        {"reconnect burst", "silent before ACCOUNTS", stream(B::Silence, 0, 2), Outcome::Failed, guard,
         upto_switch | SilentReconnect},
        {"reconnect burst", "closed after ACCOUNTS", stream(B::Close, 1, 2), Outcome::AccountOnly, "", upto_switch},
        {"reconnect burst", "reset after ACCOUNTS", stream(B::Reset, 1, 2), Outcome::AccountOnly, "", upto_switch},
        {"reconnect burst", "garbage after ACCOUNTS", stream(B::Garbage, 1, 2), Outcome::AccountOnly, "",
         upto_switch},
        {"reconnect burst", "silent after ACCOUNTS", stream(B::Silence, 1, 2), Outcome::AccountOnly, "", whole},
        {"settings fallback", "reset", put(brk(settings, B::Reset)), Outcome::AccountOnly, warning + reset + "\n",
         upto_switch},
        {"settings fallback", "closed", put(brk(settings, B::Close)), Outcome::AccountOnly, warning + nothing + "\n",
         upto_switch},
        {"settings fallback", "status", put(status(settings, 500, "settings down")), Outcome::AccountOnly,
         warning + "status code 500\n", upto_switch},
        {"settings fallback", "garbage", put(brk(settings, B::Garbage)), Outcome::AccountOnly,
         warning + garbage + "\n", upto_switch},
        {"settings fallback", "silent", put(brk(settings, B::Silence)), Outcome::AccountOnly,
         warning + stalled + "\n", upto_switch | HttpIdle},
    };
    return c;
}

}  // namespace quennet::faults
