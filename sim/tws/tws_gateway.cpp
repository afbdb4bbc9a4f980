#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <regex>

#include <fmt/format.h>

#include "tws/frame_reader.hpp"
#include "tws_gateway_state.hpp"
#include "tws_server_messages.hpp"

namespace quennet::sim {
namespace {

using Clock = std::chrono::steady_clock;
using State = TwsGateway::State;

constexpr int kPlaceOrderId = 3;  // the placeOrder request's message id

std::vector<std::string> split_fields(std::string_view payload) {
    std::vector<std::string> out;
    while (!payload.empty()) {
        auto nul = payload.find('\0');
        if (nul == std::string_view::npos) {
            out.emplace_back(payload);
            break;
        }
        out.emplace_back(payload.substr(0, nul));
        payload.remove_prefix(nul + 1);
    }
    return out;
}

std::string with_nuls(std::string text) {
    std::replace(text.begin(), text.end(), '|', '\0');
    return text;
}

// Reads what is there (waiting up to `wait`). nullopt: the peer is gone.
std::optional<std::string> read_some(TwsConnection& conn, std::chrono::milliseconds wait) {
    pollfd p{conn.fd, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(wait.count()));
    if (n < 0) return errno == EINTR ? std::optional<std::string>("") : std::nullopt;
    if (n == 0) return std::string();
    char buf[65536];
    ssize_t got = ::recv(conn.fd, buf, sizeof buf, 0);
    if (got <= 0) return std::nullopt;
    return std::string(buf, static_cast<std::size_t>(got));
}

bool flush_injected(State& state, TwsConnection& conn) {
    std::string bytes;
    {
        std::lock_guard lock(conn.out_mutex);
        bytes.swap(conn.injected);
    }
    if (bytes.empty()) return true;
    {
        std::lock_guard lock(state.mutex);
        if (state.scenario.faults.silent) return true;
    }
    return ::send(conn.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

struct Handshake {
    int min_version = 0;
    int max_version = 0;
    std::string text;
};

// Reads "API\0" + framed "v<min>..<max>[ options]". nullopt when the client is gone or the
// prefix / version text is wrong (the gateway then closes without answering).
std::optional<Handshake> read_handshake(State& state, TwsConnection& conn, std::string& rest) {
    std::string buf;
    for (;;) {
        if (state.stopping || conn.drop) return std::nullopt;
        if (buf.size() >= 4 && buf.compare(0, 4, std::string("API\0", 4)) != 0) return std::nullopt;
        if (buf.size() >= 8) {
            auto b = [&](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(buf[4 + i])); };
            std::uint32_t len = (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
            if (len == 0 || len > 1024) return std::nullopt;
            if (buf.size() >= 8 + len) {
                Handshake h;
                h.text = buf.substr(8, len);
                rest = buf.substr(8 + len);
                static const std::regex pattern(R"(v(\d+)(\.\.(\d+))?( .*)?)");
                std::smatch m;
                if (!std::regex_match(h.text, m, pattern)) return std::nullopt;
                h.min_version = std::stoi(m[1].str());
                h.max_version = m[3].matched ? std::stoi(m[3].str()) : h.min_version;
                return h;
            }
        }
        auto more = read_some(conn, std::chrono::milliseconds(50));
        if (!more) return std::nullopt;
        buf += *more;
    }
}

bool send_connect_burst(State& state, TwsConnection& conn) {
    TwsScenario s;
    {
        std::lock_guard lock(state.mutex);
        s.accounts = state.scenario.accounts;
        s.next_valid_id = state.scenario.next_valid_id;
        s.farm_notices = state.scenario.farm_notices;
        s.faults = state.scenario.faults;
    }
    int v = conn.version;
    if (!tws_gateway::send(state, conn, tws_wire::managed_accounts(s.accounts))) return false;
    if (!tws_gateway::send(state, conn, tws_wire::next_valid_id(s.next_valid_id))) return false;
    if (s.farm_notices) {
        const std::pair<int, const char*> farms[] = {
            {2104, "Market data farm connection is OK:usfarm"},
            {2106, "HMDS data farm connection is OK:ushmds"},
            {2158, "Sec-def data farm connection is OK:secdefil"},
        };
        for (const auto& [code, text] : farms) {
            if (!tws_gateway::send(state, conn, tws_wire::error(v, -1, code, text))) return false;
        }
    }
    for (const auto& n : s.faults.notices_after_connect) {
        if (!tws_gateway::send(state, conn, tws_wire::error(v, n.id, n.code, n.text))) return false;
    }
    for (const auto& raw : s.faults.raw_after_connect) {
        std::string payload = with_nuls(raw.text);
        std::string framed = tws::frame(payload);
        if (raw.declared_length) {
            std::uint32_t n = *raw.declared_length;
            framed[0] = static_cast<char>(n >> 24);
            framed[1] = static_cast<char>(n >> 16);
            framed[2] = static_cast<char>(n >> 8);
            framed[3] = static_cast<char>(n);
        }
        if (::send(conn.fd, framed.data(), framed.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(framed.size())) return false;
    }
    return true;
}

// startApi: claims the client id, or answers 326 and closes.
bool start_api(State& state, TwsConnection& conn, const std::vector<std::string>& fields) {
    int client_id = fields.size() > 2 ? std::atoi(fields[2].c_str()) : -1;
    bool rejected = false;
    {
        std::lock_guard lock(state.mutex);
        const auto& ids = state.scenario.faults.reject_client_ids;
        rejected = std::find(ids.begin(), ids.end(), client_id) != ids.end();
        for (const auto& other : state.connections) {
            if (other.get() != &conn && other->alive && other->client_id == client_id) rejected = true;
        }
        if (!rejected) conn.client_id = client_id;
    }
    if (rejected) {
        tws_gateway::send(state, conn,
                          tws_wire::error(conn.version, -1, 326,
                                          "Unable to connect as the client id is already in use. Retry with a "
                                          "unique client id."));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return false;
    }
    conn.api_started = true;
    bool silent = false;
    {
        std::lock_guard lock(state.mutex);
        silent = state.scenario.faults.silent_after_handshake;
    }
    if (silent) return true;
    if (auto fault = tws_gateway::take_step_fault(state, 71)) {
        auto outcome = tws_gateway::apply_step_fault(state, conn, *fault, conn.version, -1);
        if (outcome != tws_gateway::StepOutcome::Answer) return outcome == tws_gateway::StepOutcome::Done;
    }
    return send_connect_burst(state, conn);
}

void record(State& state, TwsConnection& conn, std::vector<std::string> fields, std::string problem) {
    TwsRequest r;
    r.connection = conn.index;
    r.client_id = conn.client_id;
    r.server_version = conn.version;
    r.fields = std::move(fields);
    r.problem = std::move(problem);
    r.received_at = Clock::now();
    {
        std::lock_guard lock(state.mutex);
        state.requests.push_back(std::move(r));
    }
    state.changed.notify_all();
}

void serve(std::shared_ptr<State> state, std::shared_ptr<TwsConnection> conn) {
    bool silent_accept = false;
    {
        std::lock_guard lock(state->mutex);
        silent_accept = state->scenario.faults.silent_after_accept;
    }
    std::string rest;
    std::optional<Handshake> hs;
    if (!silent_accept) hs = read_handshake(*state, *conn, rest);
    if (hs) {
        int version = 0;
        std::string time;
        {
            std::lock_guard lock(state->mutex);
            state->handshakes.push_back(hs->text);
            const auto& s = state->scenario;
            version = s.force_version ? *s.force_version : std::min(hs->max_version, s.server_version);
            time = s.connection_time;
        }
        state->changed.notify_all();
        conn->version = version;
        bool ok = hs->max_version >= 100;
        auto outcome = tws_gateway::StepOutcome::Answer;
        if (ok) {
            if (auto fault = tws_gateway::take_step_fault(*state, 0)) {
                outcome = tws_gateway::apply_step_fault(*state, *conn, *fault, version, -1);
            }
        }
        if (outcome == tws_gateway::StepOutcome::Done) {
            // Answered with something other than a server version: nothing else comes.
            while (!state->stopping && !conn->drop && read_some(*conn, std::chrono::milliseconds(50))) {
            }
            ok = false;
        } else if (outcome == tws_gateway::StepOutcome::End) {
            ok = false;
        } else if (ok) {
            ok = tws_gateway::send(*state, *conn, tws_wire::server_version_reply(version, time));
        }
        tws::FrameReader frames;
        frames.feed(rest);
        while (ok && !state->stopping && !conn->drop && !conn->closed) {
            for (;;) {
                auto next = frames.next();
                if (!next) {
                    ok = false;
                    break;
                }
                if (!*next) break;
                auto fields = split_fields(**next);
                int id = fields.empty() ? 0 : std::atoi(fields[0].c_str());
                std::string problem;
                int expected = tws_gateway::expected_field_count(id, conn->version);
                if (expected > 0 && static_cast<int>(fields.size()) != expected) {
                    problem = fmt::format("message {} has {} fields, expected {} at version {}", id, fields.size(),
                                          expected, conn->version);
                } else if (!conn->api_started && id != 71) {
                    problem = "request before startApi";
                }
                record(*state, *conn, fields, problem);
                if (!problem.empty()) {
                    std::fprintf(stderr, "[tws-sim] refused: %s\n", problem.c_str());
                    int ref = fields.size() > 1 ? std::atoi(fields[1].c_str()) : -1;
                    if (conn->api_started) {
                        ok = tws_gateway::send(*state, *conn,
                                               tws_wire::error(conn->version, ref, 320, "Error reading request: " + problem));
                    }
                } else if (id == 71) {
                    ok = !conn->api_started && start_api(*state, *conn, fields);
                } else if (auto fault = tws_gateway::take_step_fault(*state, id)) {
                    auto outcome = tws_gateway::apply_step_fault(*state, *conn, *fault, conn->version,
                                                                 tws_gateway::request_id_of(fields));
                    ok = outcome == tws_gateway::StepOutcome::Answer ? tws_gateway::handle_request(*state, *conn, fields)
                                                                      : outcome == tws_gateway::StepOutcome::Done;
                } else {
                    ok = tws_gateway::handle_request(*state, *conn, fields);
                }
                if (!ok) break;
            }
            if (!ok || conn->closed) break;
            if (!flush_injected(*state, *conn) || !tws_gateway::send_due_pnl(*state, *conn) ||
                !tws_gateway::send_due_ticks(*state, *conn)) {
                break;
            }
            auto more = read_some(*conn, tws_gateway::tick_wait(*conn, std::chrono::milliseconds(20)));
            if (!more) break;
            frames.feed(*more);
        }
    } else if (silent_accept) {
        while (!state->stopping && !conn->drop && read_some(*conn, std::chrono::milliseconds(50))) {
        }
    }
    if (!conn->closed) tws_gateway::close_socket(*conn, conn->drop_reset);
    {
        std::lock_guard lock(state->mutex);
        conn->alive = false;
        conn->client_id = -1;
    }
    state->changed.notify_all();
}

void accept_loop(std::shared_ptr<State> state) {
    while (!state->stopping) {
        pollfd p{state->listen_fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        int fd = ::accept4(state->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto conn = std::make_shared<TwsConnection>();
        conn->fd = fd;
        {
            std::lock_guard lock(state->mutex);
            conn->index = ++state->accepted;
            state->connections.push_back(conn);
        }
        state->changed.notify_all();
        conn->thread = std::thread(serve, state, conn);
    }
}

}  // namespace

namespace tws_gateway {

void close_socket(TwsConnection& conn, bool reset) {
    if (conn.closed) return;
    // A connection the gateway closes holds its client id no longer: a client that reconnects as
    // soon as it sees the close must not meet error 326 because this thread has not ended yet.
    conn.alive = false;
    if (reset) {
        linger l{1, 0};
        ::setsockopt(conn.fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    ::close(conn.fd);
    conn.closed = true;
}

bool send(State& state, TwsConnection& conn, std::string_view payload) {
    if (conn.closed) return false;
    std::optional<int> close_after;
    bool split = false;
    {
        std::lock_guard lock(state.mutex);
        if (state.scenario.faults.silent) return true;  // a hung gateway: nothing goes out
        close_after = state.scenario.faults.close_after_messages;
        split = state.scenario.faults.split_writes;
    }
    std::string framed = tws::frame(payload);
    if ((close_after && conn.sent_messages >= *close_after) || (conn.cut_at && conn.sent_messages >= *conn.cut_at)) {
        // Half a message, then the connection ends: the client must not deliver it.
        ::send(conn.fd, framed.data(), framed.size() / 2, MSG_NOSIGNAL);
        close_socket(conn, false);
        return false;
    }
    ++conn.sent_messages;
    if (split) {
        for (char c : framed) {
            if (::send(conn.fd, &c, 1, MSG_NOSIGNAL) != 1) return false;
        }
        return true;
    }
    std::string_view rest = framed;
    while (!rest.empty()) {
        ssize_t n = ::send(conn.fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::optional<TwsStepFault> take_step_fault(State& state, int message_id) {
    std::lock_guard lock(state.mutex);
    const auto& steps = state.scenario.faults.steps;
    state.step_fault_uses.resize(steps.size(), 0);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].message_id != message_id) continue;
        if (steps[i].times > 0 && state.step_fault_uses[i] >= steps[i].times) continue;
        ++state.step_fault_uses[i];
        return steps[i];
    }
    return std::nullopt;
}

int request_id_of(const std::vector<std::string>& fields) {
    auto field = [&](std::size_t i) { return fields.size() > i ? std::atoi(fields[i].c_str()) : -1; };
    switch (fields.empty() ? 0 : std::atoi(fields[0].c_str())) {
        case 3: case 81: case 92: case 93: return field(1);           // order id / request id first
        case 1: case 2: case 4: case 9: case 62: case 63: return field(2);  // after a version field
        default: return -1;
    }
}

StepOutcome apply_step_fault(State& state, TwsConnection& conn, const TwsStepFault& fault, int version, int request_id) {
    switch (fault.action) {
        case TwsStepAction::Reset:
            close_socket(conn, true);
            return StepOutcome::End;
        case TwsStepAction::Close:
            // A placeOrder cut off before any of its answer is dropped unread: nothing is placed.
            if (fault.message_id == kPlaceOrderId && fault.after_messages == 0) {
                close_socket(conn, false);
                return StepOutcome::End;
            }
            conn.cut_at = conn.sent_messages + fault.after_messages;
            return StepOutcome::Answer;
        case TwsStepAction::Error:
        case TwsStepAction::Notice: {
            bool sent = send(state, conn, tws_wire::error(version, fault.id.value_or(request_id), fault.code, fault.text));
            if (!sent) return StepOutcome::End;
            return fault.action == TwsStepAction::Notice ? StepOutcome::Answer : StepOutcome::Done;
        }
        case TwsStepAction::Garbage: {
            std::string bytes = with_nuls(fault.text);
            bool sent = ::send(conn.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
            return sent ? StepOutcome::Done : StepOutcome::End;
        }
        case TwsStepAction::Silent: return StepOutcome::Done;
    }
    return StepOutcome::Done;
}

}  // namespace tws_gateway

int TwsRequest::message_id() const { return fields.empty() ? 0 : std::atoi(fields[0].c_str()); }

TwsGateway::TwsGateway(TwsScenario scenario) : state_(std::make_shared<State>()) {
    state_->scenario = std::move(scenario);
    for (const auto& o : state_->scenario.orders) state_->used_order_ids.insert(o.order_id);
}

TwsGateway::~TwsGateway() { stop(); }

std::expected<int, std::string> TwsGateway::start(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(fmt::format("socket: {}", std::strerror(errno)));
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
        std::string why = std::strerror(errno);
        ::close(fd);
        return std::unexpected(fmt::format("cannot listen on 127.0.0.1:{}: {}", port, why));
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    state_->listen_fd = fd;
    state_->port = ntohs(addr.sin_port);
    state_->acceptor = std::thread(accept_loop, state_);
    return state_->port;
}

int TwsGateway::port() const { return state_->port; }

void TwsGateway::stop() {
    if (state_->stopping.exchange(true)) return;
    if (state_->acceptor.joinable()) state_->acceptor.join();
    if (state_->listen_fd >= 0) ::close(state_->listen_fd);
    std::vector<std::shared_ptr<TwsConnection>> conns;
    {
        std::lock_guard lock(state_->mutex);
        conns = state_->connections;
    }
    for (auto& c : conns) {
        c->drop = true;
        if (c->thread.joinable()) c->thread.join();
    }
}

std::vector<TwsRequest> TwsGateway::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

std::vector<std::string> TwsGateway::handshakes() const {
    std::lock_guard lock(state_->mutex);
    return state_->handshakes;
}

bool TwsGateway::wait_for_requests(int message_id, std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] {
        return static_cast<std::size_t>(std::count_if(state_->requests.begin(), state_->requests.end(), [&](const auto& r) {
                   return r.message_id() == message_id;
               })) >= count;
    });
}

int TwsGateway::connections_accepted() const {
    std::lock_guard lock(state_->mutex);
    return state_->accepted;
}

int TwsGateway::live_connections() const {
    std::lock_guard lock(state_->mutex);
    return static_cast<int>(std::count_if(state_->connections.begin(), state_->connections.end(),
                                          [](const auto& c) { return c->alive.load(); }));
}

bool TwsGateway::wait_for_live_connections(int count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] {
        return std::count_if(state_->connections.begin(), state_->connections.end(),
                             [](const auto& c) { return c->alive.load(); }) == count;
    });
}

void TwsGateway::inject_raw(std::string bytes) {
    std::lock_guard lock(state_->mutex);
    for (auto& c : state_->connections) {
        if (!c->alive) continue;
        std::lock_guard out(c->out_mutex);
        c->injected += bytes;
    }
}

void TwsGateway::send_notice(int id, int code, std::string text) {
    std::lock_guard lock(state_->mutex);
    for (auto& c : state_->connections) {
        if (!c->alive || c->version == 0) continue;
        std::lock_guard out(c->out_mutex);
        c->injected += tws::frame(tws_wire::error(c->version, id, code, text));
    }
}

void TwsGateway::drop_connections(bool reset) {
    std::lock_guard lock(state_->mutex);
    for (auto& c : state_->connections) {
        c->drop_reset = reset;
        c->drop = true;
    }
}

void TwsGateway::set_faults(std::function<void(TwsFaults&)> change) {
    std::lock_guard lock(state_->mutex);
    change(state_->scenario.faults);
}

}  // namespace quennet::sim
