#pragma once

// The simulated platform's behaviour, apart from sockets: sessions, CSRF, the REST endpoints,
// what a new stream connection receives, what a client frame does, the fault switches and the
// record of requests. Thread-safe; the network side calls it from its I/O thread and tests call
// the switches from theirs.

#include "dxtrade_sim.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace quennet::sim::detail {

struct HttpAnswer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // in sending order
    std::string body;
    std::chrono::milliseconds delay{0};  // hold the answer this long
    // Payloads to push to every open stream after the answer, `push_delay` later.
    std::vector<std::string> push_payloads;
    std::chrono::milliseconds push_delay{0};
    std::string close_stream;  // tracking id of a stream to close (Atmosphere close request)
    std::optional<Breakage> breakage;       // break the connection instead of answering
    std::optional<Breakage> break_streams;  // break every open stream after the answer
    bool stop_listening = false;            // refuse new connections before answering
};

// Ids handed out by the trading endpoints (trading.hpp).
struct TradingCounters {
    std::int64_t orders = 0;   // order n gets id 700000 + n
    std::int64_t locates = 0;  // short-locate n gets id 880000 + n
};

// What a new stream connection gets.
struct StreamPlan {
    std::optional<HttpAnswer> reject;  // the upgrade is refused with this answer
    std::string tracking_id;
    std::optional<std::string> handshake;  // handshake payload, when one is due
    std::vector<std::string> burst;        // payloads of the first burst, in order
    StreamFraming framing;
    int close_after = -1;  // close after this many burst payloads (-1: stay open)
    std::chrono::milliseconds delay{0};     // before the burst
    std::chrono::milliseconds interval{0};  // between burst payloads
    std::optional<Breakage> breakage;       // break the stream after `break_after` burst payloads
    int break_after = 0;
};

class Platform {
public:
    Platform(DxScenario scenario, DxSimOptions options);

    // Records the request and answers it.
    HttpAnswer handle_http(SimRequest request);
    // Records the upgrade request and decides what the stream sends.
    StreamPlan open_stream(SimRequest request);
    // Records a client frame; returns payloads to send back on that stream.
    std::vector<std::string> on_stream_text(const std::string& tracking_id, std::string text);
    void stream_opened();
    void stream_closed();

    // Envelope text for a push.
    static std::string envelope(std::string_view type, const nlohmann::json& account_id,
                                const nlohmann::json& body);
    [[nodiscard]] StreamFraming framing() const;

    // Records and state, for the public interface.
    std::vector<SimRequest> requests() const;
    std::vector<SimStreamFrame> stream_frames() const;
    std::vector<std::string> tracking_ids() const;
    void clear_records();
    std::size_t open_streams() const;
    bool wait_open_streams(std::size_t n, std::chrono::milliseconds timeout) const;
    bool wait_stream_frames(std::size_t n, std::chrono::milliseconds timeout) const;
    std::string current_account() const;
    nlohmann::json user_settings() const;
    void update_scenario(const std::function<void(DxScenario&)>& change);

    // Fault switches.
    void fail_endpoint(std::string path, int status, std::string body, int times, int skip);
    void break_endpoint(std::string path, Breakage how, int times, int skip);
    void break_stream(Breakage how, int after_messages, int stream);
    void break_streams_on(std::string path, Breakage how);
    void refuse_after(std::string path);
    void delay_endpoint(std::string path, std::chrono::milliseconds delay);
    void clear_faults();
    void close_stream_after(int messages);
    void set_burst_interval(std::chrono::milliseconds interval);
    void set_framing(StreamFraming framing);
    void set_awkward_text(bool on);
    void set_gzip(bool on);
    void set_login_page(std::string html);

private:
    struct Session {
        std::string csrf;
        bool authenticated = false;
    };
    struct Failure {
        int status = 0;  // 0: broken, not answered
        std::string body;
        int times = -1;
        int skip = 0;
        Breakage how = Breakage::Close;
    };
    struct StreamFault {
        Breakage how;
        int after_messages;
        int stream;  // 0: every stream
    };

    // Everything below runs with mutex_ held.
    std::optional<HttpAnswer> injected_failure(const std::string& path);
    // Counts a request against a failure table entry; true when this request is to fail.
    static bool take(std::map<std::string, Failure>& table, const std::string& path, Failure* out);
    // Adds the after-answer switches (streams to break, listener to stop) for this path.
    void after_answer_switches(const std::string& path, HttpAnswer& a) const;
    std::chrono::milliseconds delay_for(const std::string& path) const;
    Session* session_of(const SimRequest& r, std::string* id = nullptr);
    std::optional<HttpAnswer> check_access(const SimRequest& r);
    HttpAnswer route(const SimRequest& r);
    HttpAnswer login_page(const SimRequest& r);
    HttpAnswer login(const SimRequest& r);
    HttpAnswer switch_account(const SimRequest& r);
    HttpAnswer user_settings_answer(const SimRequest& r);
    std::vector<std::string> burst();
    nlohmann::json account_id_value(const std::string& id) const;
    std::string random_hex(std::size_t bytes);
    std::string random_uuid();
    void finish(const SimRequest& r, HttpAnswer& a) const;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    DxScenario scenario_;
    DxSimOptions options_;
    std::mt19937_64 rng_;
    std::map<std::string, Session> sessions_;  // by JSESSIONID
    int account_context_ = 0;
    TradingCounters trading_;

    std::vector<SimRequest> requests_;
    std::vector<SimStreamFrame> frames_;
    std::vector<std::string> tracking_ids_;
    std::size_t open_streams_ = 0;

    std::map<std::string, Failure> failures_;
    std::map<std::string, Failure> breaks_;
    std::optional<StreamFault> stream_fault_;
    int streams_since_fault_ = 0;
    std::map<std::string, Breakage> break_streams_on_;
    std::string refuse_after_;
    std::map<std::string, std::chrono::milliseconds> delays_;
    int close_after_ = -1;
    std::chrono::milliseconds burst_interval_{0};
    StreamFraming framing_;
    bool awkward_text_ = false;
    bool gzip_ = false;
    std::string login_page_;
};

// The built-in login page; "{csrf}" stands for the session's token.
const std::string& default_login_page();
// Compact JSON text; invalid UTF-8 in strings is replaced, never thrown.
std::string dump(const nlohmann::json& v);
// Text form of an id: a string's content, null as "", anything else as compact JSON.
std::string id_text(const nlohmann::json& v);
// An answer with a JSON body, and the platform's error answer {"errorCode":..,"errorMessage":..}.
HttpAnswer json_answer(int status, const nlohmann::json& body);
HttpAnswer error_answer(int status, std::string_view code, std::string message);

// Compresses with the gzip format.
std::string gzip_compress(std::string_view data);

}  // namespace quennet::sim::detail
