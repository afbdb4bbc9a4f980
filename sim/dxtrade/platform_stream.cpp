// The simulated platform's stream side (what a new connection gets, what a client frame does)
// and its records and switches.

#include "platform.hpp"

#include "framing.hpp"

#include <fmt/format.h>

namespace quennet::sim::detail {
namespace {

using nlohmann::json;

constexpr std::string_view stream_path = "/client/connector";

// "2.3.2-javascript" -> 232; nothing usable -> nullopt.
std::optional<int> framework_version(std::string_view v) {
    int parts[3] = {0, 0, 0};
    int idx = 0;
    bool any = false;
    for (char c : v) {
        if (c >= '0' && c <= '9') {
            parts[idx] = parts[idx] * 10 + (c - '0');
            any = true;
        } else if (c == '.' && idx < 2) {
            ++idx;
        } else {
            break;
        }
    }
    if (!any) return std::nullopt;
    return parts[0] * 100 + parts[1] * 10 + parts[2];
}

}  // namespace

// ---------------------------------------------------------------- stream

StreamPlan Platform::open_stream(SimRequest request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    changed_.notify_all();
    StreamPlan plan;
    plan.framing = framing_;
    plan.close_after = close_after_;
    plan.delay = delay_for(std::string(stream_path));
    plan.interval = burst_interval_;
    if (request.path != stream_path) {
        plan.reject = error_answer(404, "NOT_FOUND", fmt::format("No stream at {}", request.path));
        return plan;
    }
    if (auto failed = injected_failure(request.path)) {
        after_answer_switches(request.path, *failed);
        plan.reject = std::move(*failed);
        return plan;
    }
    if (auto fw = request.query_param("X-Atmosphere-Framework")) {
        auto v = framework_version(*fw);
        if (!v || *v < 221) {
            HttpAnswer a;
            a.status = 501;
            a.headers.emplace_back("X-Atmosphere-error", "Atmosphere Protocol version not supported.");
            plan.reject = std::move(a);
            return plan;
        }
    }
    if (options_.require_session_for_stream) {
        auto* s = session_of(request);
        if (!s || !s->authenticated) {
            plan.reject = error_answer(401, "UNAUTHORIZED", "Session is not authenticated");
            return plan;
        }
    }
    auto asked = request.query_param("X-Atmosphere-tracking-id").value_or("0");
    if (asked == "0" && request.query_param("X-atmo-protocol") && framing_.send_handshake) {
        plan.tracking_id = random_uuid();
        plan.handshake = handshake_payload(plan.tracking_id, framing_.client_heartbeat_ms,
                                           framing_.heartbeat_padding);
    } else {
        plan.tracking_id = asked == "0" ? random_uuid() : asked;
    }
    tracking_ids_.push_back(plan.tracking_id);
    plan.burst = burst();
    if (stream_fault_) {
        ++streams_since_fault_;
        if (stream_fault_->stream == 0 || stream_fault_->stream == streams_since_fault_) {
            plan.breakage = stream_fault_->how;
            plan.break_after = stream_fault_->after_messages;
        }
    }
    return plan;
}

json Platform::account_id_value(const std::string& id) const {
    if (id.empty()) return nullptr;
    for (auto& acc : scenario_.accounts)
        if (id_text(acc.at("id")) == id) return acc.at("id");
    return id;
}

std::vector<std::string> Platform::burst() {
    const auto& sc = scenario_;
    const std::string& cur = sc.current_account;
    json cur_id = account_id_value(cur);
    std::vector<std::string> out;
    bool awkward_sent = false;
    auto awkward = [&] {
        if (!awkward_text_ || awkward_sent) return;
        awkward_sent = true;
        out.push_back(envelope("INSTRUMENTS", nullptr,
                               json::array({{{"id", 990001},
                                             {"symbol", "PIPE.TEST"},
                                             {"description", "Pipe | test – naïve café € 😀 | end"},
                                             {"type", "STOCK"},
                                             {"currency", "USD"}}})));
    };
    for (auto& type : sc.burst_order) {
        if (type == "ACCOUNTS") {
            json body = json::object();
            for (auto& acc : sc.accounts)
                if (!cur.empty() && id_text(acc.at("id")) == cur) body["currentAccount"] = acc;
            body["availableAccounts"] = sc.accounts;
            out.push_back(envelope(type, cur_id, body));
        } else if (type == "ACCOUNT_METRICS") {
            for (auto& acc : sc.accounts) {
                auto id = id_text(acc.at("id"));
                if (auto m = sc.metrics.find(id); m != sc.metrics.end())
                    out.push_back(envelope(type, acc.at("id"), json{{"allMetrics", m->second}}));
            }
        } else if (type == "POSITIONS" || type == "ORDERS") {
            if (cur.empty()) continue;
            const auto& source = type == "POSITIONS" ? sc.positions : sc.orders;
            auto it = source.find(cur);
            out.push_back(envelope(type, cur_id, it == source.end() ? json::array() : it->second));
        } else if (type == "INSTRUMENTS") {
            out.push_back(envelope(type, nullptr, sc.instruments));
            awkward();
        } else if (type == "USER_SETTINGS") {
            out.push_back(envelope(type, cur_id, json{{"settings", sc.user_settings}}));
        } else if (type == "ZAZO_DEFAULT_BROKERAGE_ROUTING") {
            out.push_back(envelope(type, cur_id, json{{"defaultRoutes", sc.default_routes}}));
        } else if (type == "SHORT_LOCATE_DESTINATIONS") {
            out.push_back(envelope(type, cur_id, json{{"destinationCodes", sc.short_locate_destinations}}));
        } else if (type == "SHORT_LOCATE_ORDER") {
            if (!sc.short_locate_orders.empty())
                out.push_back(envelope(type, cur_id, sc.short_locate_orders));
        }
    }
    awkward();
    for (auto& e : sc.extra_burst) out.push_back(dump(e));
    return out;
}

std::vector<std::string> Platform::on_stream_text(const std::string& tracking_id, std::string text) {
    std::lock_guard lock(mutex_);
    frames_.push_back({tracking_id, text});
    changed_.notify_all();
    std::vector<std::string> replies;
    if (text == framing_.heartbeat_padding) return replies;
    auto msg = json::parse(text, nullptr, false);
    if (msg.is_discarded() || !msg.is_object()) return replies;
    if (msg.value("type", json()) == "SAVE_USER_SETTINGS") {
        auto body = msg.value("body", json());
        if (!body.is_object() || !body.contains("settings") || !body["settings"].is_object()) return replies;
        for (auto& [k, v] : body["settings"].items())
            if (v.is_string()) scenario_.user_settings[k] = v;
        if (scenario_.echo_user_settings)
            replies.push_back(envelope("USER_SETTINGS", account_id_value(scenario_.current_account),
                                       json{{"settings", scenario_.user_settings}}));
    }
    return replies;
}

void Platform::stream_opened() {
    std::lock_guard lock(mutex_);
    ++open_streams_;
    changed_.notify_all();
}

void Platform::stream_closed() {
    std::lock_guard lock(mutex_);
    --open_streams_;
    changed_.notify_all();
}

// ---------------------------------------------------------------- records and switches

std::vector<SimRequest> Platform::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}
std::vector<SimStreamFrame> Platform::stream_frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}
std::vector<std::string> Platform::tracking_ids() const {
    std::lock_guard lock(mutex_);
    return tracking_ids_;
}
void Platform::clear_records() {
    std::lock_guard lock(mutex_);
    requests_.clear();
    frames_.clear();
    tracking_ids_.clear();
}
std::size_t Platform::open_streams() const {
    std::lock_guard lock(mutex_);
    return open_streams_;
}
bool Platform::wait_open_streams(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return open_streams_ >= n; });
}
bool Platform::wait_stream_frames(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return frames_.size() >= n; });
}
std::string Platform::current_account() const {
    std::lock_guard lock(mutex_);
    return scenario_.current_account;
}
json Platform::user_settings() const {
    std::lock_guard lock(mutex_);
    return scenario_.user_settings;
}
void Platform::update_scenario(const std::function<void(DxScenario&)>& change) {
    std::lock_guard lock(mutex_);
    change(scenario_);
}
StreamFraming Platform::framing() const {
    std::lock_guard lock(mutex_);
    return framing_;
}

void Platform::fail_endpoint(std::string path, int status, std::string body, int times, int skip) {
    std::lock_guard lock(mutex_);
    if (times == 0) return;
    failures_[std::move(path)] = {.status = status, .body = std::move(body), .times = times, .skip = skip};
}
void Platform::break_endpoint(std::string path, Breakage how, int times, int skip) {
    std::lock_guard lock(mutex_);
    if (times == 0) return;
    breaks_[std::move(path)] = {.times = times, .skip = skip, .how = how};
}
void Platform::break_stream(Breakage how, int after_messages, int stream) {
    std::lock_guard lock(mutex_);
    stream_fault_ = StreamFault{how, after_messages, stream};
    streams_since_fault_ = 0;
}
void Platform::break_streams_on(std::string path, Breakage how) {
    std::lock_guard lock(mutex_);
    break_streams_on_[std::move(path)] = how;
}
void Platform::refuse_after(std::string path) {
    std::lock_guard lock(mutex_);
    refuse_after_ = std::move(path);
}
void Platform::delay_endpoint(std::string path, std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    delays_[std::move(path)] = delay;
}
void Platform::clear_faults() {
    std::lock_guard lock(mutex_);
    failures_.clear();
    breaks_.clear();
    stream_fault_.reset();
    break_streams_on_.clear();
    refuse_after_.clear();
    delays_.clear();
    close_after_ = -1;
    burst_interval_ = {};
    framing_ = {};
    awkward_text_ = false;
    gzip_ = false;
    login_page_ = default_login_page();
}
void Platform::close_stream_after(int messages) {
    std::lock_guard lock(mutex_);
    close_after_ = messages;
}
void Platform::set_burst_interval(std::chrono::milliseconds interval) {
    std::lock_guard lock(mutex_);
    burst_interval_ = interval;
}
void Platform::set_framing(StreamFraming framing) {
    std::lock_guard lock(mutex_);
    framing_ = std::move(framing);
}
void Platform::set_awkward_text(bool on) {
    std::lock_guard lock(mutex_);
    awkward_text_ = on;
}
void Platform::set_gzip(bool on) {
    std::lock_guard lock(mutex_);
    gzip_ = on;
}
void Platform::set_login_page(std::string html) {
    std::lock_guard lock(mutex_);
    login_page_ = std::move(html);
}

}  // namespace quennet::sim::detail
