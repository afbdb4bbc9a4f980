#pragma once

// A local DXtrade-like web platform for tests and the demo: HTTP and the Atmosphere WebSocket
// stream on one loopback port, driven by a scenario, with fault switches and a record of every
// request it received. Nothing here throws across the interface.

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quennet::sim {

// Everything the simulated platform knows about its one user. Wire objects (accounts, metrics,
// positions, orders, instruments, short-locate orders) are kept as JSON exactly as they are sent.
// Maps keyed by account are keyed by the account id's text form ("12345" for 12345).
struct DxScenario {
    std::string username = "demo";
    std::string password = "demo";
    // Fixed CSRF token for every login page; empty: a fresh random token per page load.
    std::string csrf_token;
    // DxTradeAccount objects, in the order ACCOUNTS lists them.
    nlohmann::json accounts = nlohmann::json::array();
    // Id (text form) of the account the stream reports as current; empty: no currentAccount.
    std::string current_account;
    std::map<std::string, nlohmann::json> metrics;    // account -> AccountMetrics object
    std::map<std::string, nlohmann::json> positions;  // account -> array of Position objects
    std::map<std::string, nlohmann::json> orders;     // account -> array of Order objects
    nlohmann::json instruments = nlohmann::json::array();
    nlohmann::json user_settings = nlohmann::json::object();   // setting name -> string value
    nlohmann::json default_routes = nlohmann::json::object();  // account -> {asset type -> route}
    nlohmann::json short_locate_destinations = nlohmann::json::array();  // strings
    nlohmann::json short_locate_orders = nlohmann::json::array();        // ShortLocateOrderWire objects
    // Message types of the first burst, in sending order. ACCOUNT_METRICS goes out once per account
    // that has metrics; POSITIONS and ORDERS (current account only) are skipped without a current
    // account; SHORT_LOCATE_ORDER is skipped when there are none; the rest always go out.
    std::vector<std::string> burst_order = default_burst_order();
    // Whole envelopes ({"type":..,"accountId":..,"body":..}) sent after the burst, in order.
    std::vector<nlohmann::json> extra_burst;
    // An account switch also pushes ACCOUNT_SWITCHED to the streams that are open.
    bool push_account_switched = true;
    // A SAVE_USER_SETTINGS received on the stream is answered with USER_SETTINGS on that stream.
    bool echo_user_settings = true;
    // Orders of the day that the history request pushes after the account's current orders:
    // account -> array of Order objects. An order with a numeric `createdTime` outside the
    // requested range is left out.
    std::map<std::string, nlohmann::json> order_history;
    // Orders per ORDERS message of the history answer; 0: all in one message.
    std::size_t history_chunk = 0;
    // symbol -> {"quote": QuoteWire, "trade": TradeWire, "summary": SummaryWire} (each optional),
    // pushed as QUOTE, TRADE and SUMMARY after a market-data subscription naming the symbol.
    nlohmann::json market_data = nlohmann::json::object();
    // Price per share of the simulator's short-locate offers.
    double short_locate_rate = 0.01;
    // Time between a trading answer and the stream messages it causes.
    std::chrono::milliseconds push_delay{200};
    // What an opening order may be worth (|quantity| x its limit price, else the mark price);
    // a dearer one is refused. Unset: no limit.
    std::optional<double> buying_power;
    // False: every order and position close is refused because the market is closed.
    bool market_open = true;
    // False: an accepted order or position close is answered {"status":"RECEIVED"} without ids
    // (the stream still carries them).
    bool order_answer_ids = true;

    static std::vector<std::string> default_burst_order();

    // Reads a scenario from its JSON form (sim/scenarios/dxtrade/README.md describes it) or a file holding it.
    static std::expected<DxScenario, std::string> from_json(const nlohmann::json& doc);
    static std::expected<DxScenario, std::string> from_file(const std::filesystem::path& path);
};

// One request as it arrived: the request line and the header fields in wire order, names spelled
// as the client spelled them.
struct SimRequest {
    std::string method;
    std::string target;  // as sent: path plus "?" and the raw query
    std::string path;    // target up to "?"
    std::string query;   // raw text after "?" (empty when none)
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool websocket = false;  // a WebSocket upgrade request

    // First header with this name (case-insensitive), if any.
    [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
    // Header names in order.
    [[nodiscard]] std::vector<std::string> header_names() const;
    // A query parameter, decoded as a servlet container does ('%XX' and '+' for a blank).
    [[nodiscard]] std::optional<std::string> query_param(std::string_view name) const;
};

// A text frame a client sent on the stream.
struct SimStreamFrame {
    std::string tracking_id;  // the tracking id of that stream connection
    std::string text;
};

// How the stream writes its frames. Defaults behave like an Atmosphere 2.3 server with
// TrackMessageSize: one "len|payload" unit per WebSocket message, the handshake in its own frame.
struct StreamFraming {
    bool track_message_size = true;      // prefix every payload with its UTF-16 length and '|'
    std::size_t messages_per_frame = 1;  // units joined into one WebSocket text message
    // >0: cut every frame into WebSocket messages of at most this many UTF-16 units (never inside
    // a code point, never between a length prefix's digits and its '|', which stays with the piece
    // it starts). The handshake's frame is never cut.
    std::size_t split_units = 0;
    bool send_handshake = true;           // only sent for tracking id "0" with X-atmo-protocol
    bool handshake_framed = true;         // the handshake carries its own length prefix
    bool handshake_with_burst = false;    // handshake and the first burst units share one frame
    long client_heartbeat_ms = 0;         // the interval field of the handshake
    std::string heartbeat_padding = "X";  // the padding field of the handshake and heartbeats
    // >0: the server writes a framed padding heartbeat after this much silence.
    std::chrono::milliseconds server_heartbeat{0};
};

// How a broken exchange ends.
enum class Breakage {
    Close,    // the connection is closed (FIN) without an answer or a close frame
    Reset,    // the connection is dropped with a TCP reset (SO_LINGER 0)
    Garbage,  // bytes that are neither an HTTP answer nor a WebSocket frame, then a close
    Silence,  // nothing more is sent; the connection stays open until the client leaves
};

struct DxSimOptions {
    std::uint16_t port = 0;  // 0: an ephemeral port; always bound to 127.0.0.1
    // The stream requires an authenticated session cookie (otherwise the upgrade gets 401).
    bool require_session_for_stream = true;
};

class DxTradeSim {
public:
    // Binds 127.0.0.1 and starts serving on a background thread.
    static std::expected<std::unique_ptr<DxTradeSim>, std::string> start(DxScenario scenario,
                                                                         DxSimOptions options = {});
    ~DxTradeSim();  // stops serving and joins the thread
    DxTradeSim(const DxTradeSim&) = delete;
    DxTradeSim& operator=(const DxTradeSim&) = delete;

    [[nodiscard]] std::uint16_t port() const;
    [[nodiscard]] std::string base_url() const;  // "http://127.0.0.1:PORT"

    // ---- what was received ----
    [[nodiscard]] std::vector<SimRequest> requests() const;  // snapshot, arrival order
    [[nodiscard]] std::vector<SimStreamFrame> stream_frames() const;
    void clear_records();
    // Tracking ids handed out by stream handshakes, in order.
    [[nodiscard]] std::vector<std::string> tracking_ids() const;
    [[nodiscard]] std::size_t open_streams() const;
    // Waits until at least n streams are open (true) or the time runs out (false).
    bool wait_for_open_streams(std::size_t n, std::chrono::milliseconds timeout) const;
    // Waits until at least n client frames have been recorded.
    bool wait_for_stream_frames(std::size_t n, std::chrono::milliseconds timeout) const;

    // ---- platform state ----
    [[nodiscard]] std::string current_account() const;
    [[nodiscard]] nlohmann::json user_settings() const;
    // Changes the platform's data in place (under the simulator's lock): later answers and stream
    // connections see the change; a burst already under way does not.
    void update_scenario(const std::function<void(DxScenario&)>& change);

    // ---- fault switches (they apply to requests and streams that start afterwards) ----
    // Answer requests for this path (without query; "/" is the login page, "/client/connector" the
    // stream upgrade) with this status and body, `times` times (-1: until cleared), after serving
    // the next `skip` requests for it normally.
    void fail_endpoint(std::string path, int status, std::string body = {}, int times = -1, int skip = 0);
    // Break requests for this path instead of answering them, the same way counted.
    void break_endpoint(std::string path, Breakage how, int times = -1, int skip = 0);
    // Break the `stream`-th stream connection accepted from now on (1-based; 0: every one) once it
    // has sent `after_messages` payloads of its burst (the whole burst when it has fewer).
    void break_stream(Breakage how, int after_messages, int stream = 0);
    // Break every open stream right after a request for this path has been answered.
    void break_streams_on(std::string path, Breakage how);
    // Stop accepting connections (new ones are refused) once a request for this path has arrived,
    // before it is answered; connections already open keep working.
    void refuse_after(std::string path);
    // Hold the answer for this path (or, for "/client/connector", the start of the burst).
    void delay_endpoint(std::string path, std::chrono::milliseconds delay);
    void clear_faults();  // every endpoint failure and delay, and the stream switches below
    // Close the stream without a close frame after this many burst messages (-1: never).
    void close_stream_after(int messages);
    // Pause between burst messages.
    void set_burst_interval(std::chrono::milliseconds interval);
    void set_framing(StreamFraming framing);
    // Adds, after the INSTRUMENTS message, an INSTRUMENTS message whose texts hold '|' and
    // non-ASCII characters (symbol "PIPE.TEST").
    void set_awkward_text(bool on);
    // Compress HTTP answers with gzip when the request accepts it.
    void set_gzip(bool on);
    // Replace the login page; "{csrf}" in it is replaced by the session's token.
    void set_login_page(std::string html);

    // ---- pushing to open streams (returns how many streams it was queued on) ----
    std::size_t push(std::string_view type, const nlohmann::json& body,
                     const nlohmann::json& account_id = nullptr);
    std::size_t push_payload(std::string payload);  // framed as the current framing says
    std::size_t push_frame(std::string text);       // one raw text frame, sent as is
    // Closes every open stream without a close frame.
    void drop_streams();

    struct Impl;

private:
    explicit DxTradeSim(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace quennet::sim
