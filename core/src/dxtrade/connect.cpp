// The DXtrade connect sequence: log in, open the stream, select the account, guard live
// accounts, make sure a default stock route exists, and hand over the connector.
#include "dxtrade/connect.hpp"

#include <memory>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "broker/deadline.hpp"
#include "dxtrade/auth/cookie_jar.hpp"
#include "dxtrade/auth/login.hpp"
#include "dxtrade/browser.hpp"
#include "dxtrade/mod/connector.hpp"
#include "dxtrade/ws/stream.hpp"
#include "platform/diag.hpp"
#include "state/debug_form.hpp"

namespace quennet::dxtrade {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::string trim_trailing_slashes(std::string_view url) {
    while (!url.empty() && url.back() == '/') url.remove_suffix(1);
    return std::string(url);
}

std::string stock_route_key(std::string_view account_id) { return fmt::format("DEFAULT_ORDER_ROUTE_{} STOCK", account_id); }

std::optional<std::string> stock_route_of(const AccountState& state, std::string_view account_id) {
    auto routes = state.default_routes.find(std::string(account_id));
    if (routes == state.default_routes.end()) return std::nullopt;
    auto stock = routes->second.find("STOCK");
    if (stock == routes->second.end()) return std::nullopt;
    return stock->second;
}

std::optional<std::string> current_id(const AccountState& state) {
    if (!state.current_account) return std::nullopt;
    return state.current_account->id;
}

// Reads what arrived after the switch for a while; a close or a hard error ends it early.
void drain(StreamSocket& socket, AccountState& state, const DxTradeOptions& options) {
    socket.read_timeout = options.drain_read_timeout;
    auto deadline = Clock::now() + options.drain_duration;
    ParsedFrame frame;  // its memory serves every frame
    for (;;) {
        const milliseconds left = time_left(deadline);
        if (left == milliseconds{0}) break;
        net::WsRead r = socket.read(left);
        if (r.kind == net::WsRead::Kind::Text) {
            parse_frame_into(socket.splitter, simdjson::padded_string_view(r.data), frame);
            apply_events(state, std::move(frame.events));
        } else if (r.kind == net::WsRead::Kind::Close || r.kind == net::WsRead::Kind::Error) {
            break;
        }
    }
    socket.read_timeout = options.connect_read_timeout;
}

// Writes the stock route setting on the stream, falling back to the REST endpoint.
void write_stock_route(StreamSocket& socket, const net::HttpClient& client, std::string_view base_url,
                       std::string_view csrf_token, const CookieJar& jar, const std::string& key,
                       const std::string& value, const DxTradeOptions& options) {
    nlohmann::json settings = nlohmann::json::object();
    settings[key] = value;
    nlohmann::json message = nlohmann::json::object();
    message["body"] = nlohmann::json{{"settings", settings}};
    message["type"] = "SAVE_USER_SETTINGS";
    const auto replace = nlohmann::json::error_handler_t::replace;
    std::string text = message.dump(-1, ' ', false, replace);

    diag::line(diag::Switch::DebugUnicode, "[ws] Writing user settings: {}", text);
    auto written = socket.ws.write_text(text);
    if (written) {
        diag::line(diag::Switch::DebugUnicode, "[connect] Sent SAVE_USER_SETTINGS via WS for STOCK route");
        std::this_thread::sleep_for(options.settings_write_sleep);
        return;
    }
    diag::line(diag::Switch::DebugUnicode, "[connect] WS settings write failed: {} — trying REST fallback",
               CoreError::websocket(written.error()).display());
    nlohmann::json body = nlohmann::json{{"settings", settings}};
    net::HttpRequest request{"PUT", fmt::format("{}/api/userSettings", base_url),
                             user_settings_headers(csrf_token, jar.header()), body.dump(-1, ' ', false, replace)};
    auto answer = client.send(request);
    if (answer) {
        diag::line(diag::Switch::DebugUnicode, "[connect] userSettings REST response: {:.200}", answer->body);
    } else {
        diag::line(diag::Switch::Always, "[connect] WARNING: Could not set default stock route via REST: {}",
                   answer.error().description);
    }
}

// Tells the caller's progress callback, if any, what the sequence waits for next.
void tell(const DxTradeOptions& options, std::string_view step) {
    if (options.progress) options.progress(step);
}

}  // namespace

Result<Connection> connect(const Config& config) { return connect(config, DxTradeOptions{}); }

Result<Connection> connect(const Config& config, const DxTradeOptions& options) {
    auto credentials = read_credentials();
    if (!credentials) return fail(credentials.error().at_step(ErrorStep::Credentials));
    auto connection = connect_with_credentials(config, *credentials, options);
    if (connection) {
        // A reconnection logs in afresh (the credentials read again) and tells nobody its steps.
        DxTradeOptions quiet = options;
        quiet.progress = nullptr;
        connection->reconnect = [config, quiet] { return connect(config, quiet); };
    }
    return connection;
}

Result<Connection> connect_with_credentials(const Config& config, const Credentials& credentials,
                                            const DxTradeOptions& options) {
    // 1. HTTP client and base URL.
    net::HttpClientOptions http_options = http_client_options();
    http_options.connect_timeout = options.http_connect_timeout;
    http_options.idle_timeout = options.http_idle_timeout;
    http_options.ca_file = options.ca_file;
    net::HttpClient client(std::move(http_options));
    const std::string base_url = trim_trailing_slashes(config.broker.base_url);

    // 3. Log in with a jar owned by this sequence.
    CookieJar jar;
    tell(options, "Logging in");
    auto csrf = log_in(client, base_url, jar, credentials.username, credentials.password);
    if (!csrf) return fail(csrf.error().at_step(ErrorStep::Login));
    const std::string csrf_token = std::move(*csrf);

    // 4. First stream connection.
    tell(options, "Opening the stream and waiting for the account data");
    auto stream = connect_stream(base_url, jar.header(), options);
    if (!stream) return fail(stream.error().at_step(ErrorStep::Connection));
    AccountState state = std::move(stream->state);
    std::string tracking_id = std::move(stream->tracking_id);
    StreamSocket socket = std::move(stream->socket);

    // 5. Target account: the configured one, else the stream's current one.
    std::optional<std::string> target = config.account.id ? config.account.id : current_id(state);

    if (target) {
        // 6. Switch, even to the account that is already current; a refused switch is only printed.
        bool reconnect = current_id(state) != target;
        tell(options, "Switching account");
        auto switched = send_switch_request(client, base_url, csrf_token, jar, *target);
        if (!switched) return fail(switched.error().at_step(ErrorStep::Connection));
        std::this_thread::sleep_for(options.switch_sleep);
        tell(options, "Reading the account's updates");
        drain(socket, state, options);

        // 7. Reconnect so the stream reports the new account, keeping short-locate records the
        //    new stream does not repeat.
        if (reconnect) {
            std::vector<std::string> saved_destinations = state.short_locate_destinations;
            std::vector<ShortLocateRequest> saved_requests = state.short_locate_requests;
            socket.close();
            tell(options, "Reopening the stream for the new account");
            auto again = connect_stream(base_url, jar.header(), options);
            if (!again) return fail(again.error().at_step(ErrorStep::Connection));
            state = std::move(again->state);
            tracking_id = std::move(again->tracking_id);
            socket = std::move(again->socket);
            if (state.short_locate_destinations.empty() && !saved_destinations.empty()) {
                diag::line(diag::Switch::DebugUnicode,
                           "[connect] Merging {} saved short locate destinations from pre-switch WS",
                           saved_destinations.size());
                state.short_locate_destinations = std::move(saved_destinations);
            }
            if (state.short_locate_requests.empty() && !saved_requests.empty()) {
                diag::line(diag::Switch::DebugUnicode,
                           "[connect] Merging {} saved short locate requests from pre-switch WS",
                           saved_requests.size());
                state.short_locate_requests = std::move(saved_requests);
            }
        }
    }

    // 8. Live-account guard.
    if (!config.account.allow_live) {
        if (!state.current_account) return fail(CoreError::live_account_guard("unknown", std::nullopt).at_step(ErrorStep::AccountGuard));
        if (state.current_account->paper_money != true)
            return fail(CoreError::live_account_guard(state.current_account->id, state.current_account->paper_money).at_step(ErrorStep::AccountGuard));
    }

    // 9. Default stock route.
    std::optional<std::string> current = current_id(state);
    std::optional<std::string> default_route = current ? stock_route_of(state, *current) : std::nullopt;
    bool user_has_route = current && state.user_settings.contains(stock_route_key(*current));
    diag::line(diag::Switch::DebugUnicode, "[connect] default_stock_route={} user_has_stock_route={}",
               debug_form::optional(default_route), user_has_route);

    // 10. Write the stock route setting for the target account when the settings lack it.
    if (!user_has_route && target) {
        std::string value = stock_route_of(state, *target).value_or("SMART");
        std::string key = stock_route_key(*target);
        diag::line(diag::Switch::DebugUnicode, "[connect] USER_SETTINGS missing STOCK route — setting {}={}", key,
                   value);
        tell(options, "Saving the default stock route");
        write_stock_route(socket, client, base_url, csrf_token, jar, key, value, options);
        if (!default_route) default_route = value;
    }

    // 11. The connector.
    auto connector = std::make_shared<DxTradeConnector>(DxTradeConnector::Fields{
        .base_url = base_url,
        .csrf_token = csrf_token,
        .tracking_id = tracking_id,
        .default_route = std::move(default_route),
        .agent = client,
        .cookies = std::move(jar),
        .account_id = config.account.id ? config.account.id : current,
        .allow_live = config.account.allow_live,
    });

    // 12. The connection result; the starter owns the socket.
    return Connection{std::move(state), std::move(connector), make_event_stream_starter(std::move(socket), options)};
}

}  // namespace quennet::dxtrade
