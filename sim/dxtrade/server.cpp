// The network side of the simulator: one loopback port serving HTTP and the Atmosphere
// WebSocket with Boost.Beast, all on one I/O thread. Behaviour lives in Platform.

#include "dxtrade_sim.hpp"

#include "framing.hpp"
#include "platform.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <array>
#include <deque>
#include <future>
#include <set>
#include <thread>

namespace quennet::sim {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

class WsSession;

struct DxTradeSim::Impl {
    Impl(DxScenario scenario, DxSimOptions options) : platform(std::move(scenario), options) {}

    detail::Platform platform;
    asio::io_context ioc;
    // Keeps the I/O thread serving when nothing else is pending (after refuse_after, say).
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(ioc);
    tcp::acceptor acceptor{ioc};
    std::set<std::shared_ptr<WsSession>> streams;  // I/O thread only
    std::thread thread;
    std::uint16_t port = 0;

    void accept();
    // I/O thread only: new connections are refused from now on.
    void stop_listening();
    // I/O thread only: break every open stream.
    void break_streams(Breakage how);
    // I/O thread only: queue payloads (framed per stream) or raw frames on every open stream.
    std::size_t broadcast(const std::vector<std::string>& payloads, bool raw);
    void close_stream(const std::string& tracking_id);
    // From another thread: run f on the I/O thread and wait for its result.
    template <class F>
    auto on_io(F f) -> decltype(f()) {
        std::packaged_task<decltype(f())()> task(std::move(f));
        auto result = task.get_future();
        asio::post(ioc, [&task] { task(); });
        return result.get();
    }
};

namespace {

SimRequest to_sim_request(const http::request<http::string_body>& req) {
    SimRequest r;
    r.method = std::string(req.method_string());
    r.target = std::string(req.target());
    auto q = r.target.find('?');
    r.path = r.target.substr(0, q);
    if (q != std::string::npos) r.query = r.target.substr(q + 1);
    for (auto& f : req) r.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    r.body = req.body();
    r.websocket = websocket::is_upgrade(req);
    return r;
}

http::response<http::string_body> to_response(const detail::HttpAnswer& a, unsigned version, bool keep_alive) {
    http::response<http::string_body> res;
    res.version(version);
    res.result(static_cast<unsigned>(a.status));
    for (auto& [name, value] : a.headers) res.insert(name, value);
    res.body() = a.body;
    res.keep_alive(keep_alive);
    res.prepare_payload();
    return res;
}

void hard_close(tcp::socket& s) {
    beast::error_code ec;
    s.shutdown(tcp::socket::shutdown_both, ec);
    s.close(ec);
}

// Drops the connection with a TCP reset instead of the orderly close.
void reset_close(tcp::socket& s) {
    beast::error_code ec;
    s.set_option(asio::socket_base::linger(true, 0), ec);
    s.close(ec);
}

// Bytes that no HTTP client and no WebSocket client can take for a message: the first byte sets
// every reserved bit of a WebSocket frame header and is no HTTP status line either.
const std::string& garbage_bytes() {
    static const std::string bytes = std::string("\xff\xfe\x00\x01", 4) + "\x1b[garbage|{not:json}\r\n\r\n";
    return bytes;
}

}  // namespace

// One stream connection: the handshake, the burst, pushes, heartbeats, and client frames.
class WsSession : public std::enable_shared_from_this<WsSession> {
public:
    WsSession(DxTradeSim::Impl& sim, beast::tcp_stream stream, detail::StreamPlan plan)
        : sim_(sim), ws_(std::move(stream)), plan_(std::move(plan)), timer_(ws_.get_executor()),
          heartbeat_(ws_.get_executor()) {}

    const std::string& tracking_id() const { return plan_.tracking_id; }

    void start(http::request<http::string_body> req) {
        req_ = std::move(req);
        ws_.read_message_max(64 * 1024 * 1024);
        ws_.async_accept(req_, [self = shared_from_this()](beast::error_code ec) { self->on_accept(ec); });
    }

    void send_payloads(const std::vector<std::string>& payloads) {
        for (auto& f : detail::build_frames(payloads, plan_.framing)) enqueue(std::move(f));
    }

    void enqueue(std::string frame) {
        if (closed_ || broken_) return;
        queue_.push_back(std::move(frame));
        if (!writing_) write_next();
    }

    void close() {
        if (closed_) return;
        closed_ = true;
        queue_.clear();
        timer_.cancel();
        heartbeat_.cancel();
        hard_close(beast::get_lowest_layer(ws_).socket());
        finish();
    }

    // Ends the stream the given way; a write under way is completed first.
    void breakdown(Breakage how) {
        if (closed_ || broken_) return;
        if (writing_) {
            pending_break_ = how;
            return;
        }
        broken_ = true;
        queue_.clear();
        timer_.cancel();
        heartbeat_.cancel();
        auto& socket = beast::get_lowest_layer(ws_).socket();
        switch (how) {
            case Breakage::Close: close(); break;
            case Breakage::Reset:
                reset_close(socket);
                close();
                break;
            case Breakage::Garbage:
                asio::async_write(socket, asio::buffer(garbage_bytes()),
                                  [self = shared_from_this()](beast::error_code, std::size_t) { self->close(); });
                break;
            case Breakage::Silence: break;  // the read loop keeps the connection until the client leaves
        }
    }

private:
    struct Batch {
        std::vector<std::string> frames;
        bool first = false;
    };

    void on_accept(beast::error_code ec) {
        if (ec) return;  // the client went away during the upgrade
        accepted_ = true;
        sim_.streams.insert(shared_from_this());
        sim_.platform.stream_opened();
        plan_batches();
        read_next();
        schedule_heartbeat();
        next_batch(plan_.delay);
    }

    // Cut the handshake and the burst into the batches of frames that go out one interval apart.
    void plan_batches() {
        const auto& f = plan_.framing;
        auto burst = plan_.burst;
        if (plan_.close_after >= 0 && static_cast<std::size_t>(plan_.close_after) < burst.size())
            burst.resize(static_cast<std::size_t>(plan_.close_after));
        if (plan_.breakage && static_cast<std::size_t>(std::max(plan_.break_after, 0)) < burst.size())
            burst.resize(static_cast<std::size_t>(std::max(plan_.break_after, 0)));
        std::optional<std::string> hs;
        if (plan_.handshake)
            hs = f.handshake_framed ? detail::frame_unit(*plan_.handshake) : *plan_.handshake;
        std::vector<std::vector<std::string>> groups;  // payloads per batch
        if (plan_.interval.count() > 0) {
            for (auto& p : burst) groups.push_back({p});
        } else if (!burst.empty()) {
            groups.push_back(burst);
        }
        for (std::size_t g = 0; g < groups.size(); ++g) {
            auto frames = detail::build_frames(groups[g], f);
            if (g == 0 && hs && f.handshake_with_burst) {
                // The handshake and the first units share one frame; that frame is not cut.
                auto joined_frames = detail::build_frames(groups[g], StreamFraming{
                    .track_message_size = f.track_message_size, .messages_per_frame = f.messages_per_frame});
                joined_frames.front().insert(0, *hs);
                if (f.split_units > 0) {
                    std::vector<std::string> rest;
                    for (std::size_t k = 1; k < joined_frames.size(); ++k)
                        for (auto& piece : detail::split_frame(joined_frames[k], f.split_units))
                            rest.push_back(std::move(piece));
                    joined_frames.resize(1);
                    for (auto& r : rest) joined_frames.push_back(std::move(r));
                }
                frames = std::move(joined_frames);
                hs.reset();
            }
            batches_.push_back({std::move(frames)});
        }
        if (hs) batches_.push_front({{*hs}, true});  // the handshake alone, ahead of the burst
        close_when_done_ = plan_.close_after >= 0;
    }

    void next_batch(std::chrono::milliseconds wait) {
        if (closed_) return;
        if (batches_.empty()) {
            bursting_ = false;
            if (!writing_) burst_done();
            return;
        }
        bool handshake = batches_.front().first;
        if (handshake) wait = {};  // the handshake is never held back; the burst delay follows it
        auto send = [this, handshake] {
            auto b = std::move(batches_.front());
            batches_.pop_front();
            for (auto& f : b.frames) enqueue(std::move(f));
            next_batch(batches_.empty() ? std::chrono::milliseconds{0} : handshake ? plan_.delay : plan_.interval);
        };
        if (wait.count() <= 0) {
            send();
            return;
        }
        timer_.expires_after(wait);
        timer_.async_wait([self = shared_from_this(), send](beast::error_code ec) {
            if (!ec) send();
        });
    }

    void write_next() {
        if (closed_ || queue_.empty()) {
            writing_ = false;
            if (!bursting_ && batches_.empty()) burst_done();
            if (pending_break_) breakdown(*std::exchange(pending_break_, std::nullopt));
            return;
        }
        writing_ = true;
        ws_.text(true);
        ws_.async_write(asio::buffer(queue_.front()),
                        [self = shared_from_this()](beast::error_code ec, std::size_t) {
                            if (ec) return self->close();
                            self->last_write_ = Clock::now();
                            if (!self->queue_.empty()) self->queue_.pop_front();
                            self->write_next();
                        });
    }

    // The whole burst has gone out: the planned close or breakage follows.
    void burst_done() {
        if (close_when_done_) return close();
        if (plan_.breakage && !break_applied_) {
            break_applied_ = true;
            breakdown(*plan_.breakage);
        }
    }

    void read_next() {
        ws_.async_read(rbuf_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->close();
            auto text = beast::buffers_to_string(self->rbuf_.data());
            self->rbuf_.consume(self->rbuf_.size());
            if (self->ws_.got_text()) {
                auto replies = self->sim_.platform.on_stream_text(self->plan_.tracking_id, std::move(text));
                if (!replies.empty()) self->send_payloads(replies);
            }
            self->read_next();
        });
    }

    void schedule_heartbeat() {
        auto every = plan_.framing.server_heartbeat;
        if (every.count() <= 0 || closed_) return;
        heartbeat_.expires_after(every);
        heartbeat_.async_wait([self = shared_from_this(), every](beast::error_code ec) {
            if (ec || self->closed_ || self->broken_) return;
            if (Clock::now() - self->last_write_ >= every && self->queue_.empty())
                self->send_payloads({self->plan_.framing.heartbeat_padding});
            self->schedule_heartbeat();
        });
    }

    void finish() {
        if (!accepted_ || finished_) return;
        finished_ = true;
        sim_.platform.stream_closed();
        // Release the set's reference after the current handler has returned.
        asio::post(ws_.get_executor(), [self = shared_from_this()] { self->sim_.streams.erase(self); });
    }

    DxTradeSim::Impl& sim_;
    websocket::stream<beast::tcp_stream> ws_;
    detail::StreamPlan plan_;
    http::request<http::string_body> req_;
    asio::steady_timer timer_;
    asio::steady_timer heartbeat_;
    beast::flat_buffer rbuf_;
    std::deque<std::string> queue_;
    std::deque<Batch> batches_;
    Clock::time_point last_write_ = Clock::now();
    bool writing_ = false;
    bool bursting_ = true;
    bool close_when_done_ = false;
    bool accepted_ = false;
    bool finished_ = false;
    bool closed_ = false;
    bool broken_ = false;  // a breakage ended the stream's sending
    bool break_applied_ = false;
    std::optional<Breakage> pending_break_;
};

// One HTTP connection: keep-alive request loop; hands an upgrade over to WsSession.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(DxTradeSim::Impl& sim, tcp::socket socket)
        : sim_(sim), stream_(std::move(socket)), timer_(stream_.get_executor()) {}

    void read_next() {
        parser_.emplace();
        parser_->body_limit(64 * 1024 * 1024);
        parser_->header_limit(64 * 1024);
        http::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec,
                                                                                         std::size_t) {
            if (ec) return hard_close(self->stream_.socket());
            auto expect = self->parser_->get()[http::field::expect];
            if (beast::iequals(expect, "100-continue")) return self->send_continue();
            self->read_body();
        });
    }

private:
    // A client that waits for "100 Continue" before its body gets it at once.
    void send_continue() {
        auto res = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
        http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
            if (ec) return hard_close(self->stream_.socket());
            self->read_body();
        });
    }

    void read_body() {
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
    }

    void on_read(beast::error_code ec) {
        if (ec) return hard_close(stream_.socket());
        auto req = parser_->release();
        auto record = to_sim_request(req);
        if (record.websocket) {
            auto plan = sim_.platform.open_stream(std::move(record));
            if (plan.reject) {
                answer(std::move(*plan.reject), req.version(), false);
                return;
            }
            auto ws = std::make_shared<WsSession>(sim_, std::move(stream_), std::move(plan));
            ws->start(std::move(req));
            return;
        }
        auto a = sim_.platform.handle_http(std::move(record));
        answer(std::move(a), req.version(), req.keep_alive());
    }

    void answer(detail::HttpAnswer a, unsigned version, bool keep_alive) {
        // Refuse before the answer goes out, so no connection the client opens after it gets in.
        if (a.stop_listening) sim_.stop_listening();
        auto delay = a.delay;
        auto send = [self = shared_from_this(), a = std::move(a), version, keep_alive]() mutable {
            if (a.breakage) return self->breakdown(std::move(a));
            self->write(std::move(a), version, keep_alive);
        };
        if (delay.count() <= 0) return send();
        timer_.expires_after(delay);
        timer_.async_wait([send = std::move(send)](beast::error_code ec) mutable {
            if (!ec) send();
        });
    }

    // Ends the connection instead of answering.
    void breakdown(detail::HttpAnswer a) {
        auto& socket = stream_.socket();
        switch (*a.breakage) {
            case Breakage::Close: hard_close(socket); break;
            case Breakage::Reset: reset_close(socket); break;
            case Breakage::Garbage:
                asio::async_write(socket, asio::buffer(garbage_bytes()),
                                  [self = shared_from_this()](beast::error_code, std::size_t) {
                                      hard_close(self->stream_.socket());
                                  });
                break;
            case Breakage::Silence: wait_for_client_to_leave(); break;
        }
        switches_after_answer(a);
    }

    // Reads and drops whatever the client still sends until it closes the connection.
    void wait_for_client_to_leave() {
        stream_.socket().async_read_some(asio::buffer(sink_),
                                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                             if (ec) return hard_close(self->stream_.socket());
                                             self->wait_for_client_to_leave();
                                         });
    }

    void switches_after_answer(const detail::HttpAnswer& a) {
        if (a.break_streams) sim_.break_streams(*a.break_streams);
    }

    void write(detail::HttpAnswer a, unsigned version, bool keep_alive) {
        auto res = std::make_shared<http::response<http::string_body>>(to_response(a, version, keep_alive));
        http::async_write(stream_, *res,
                          [self = shared_from_this(), res, a = std::move(a), keep_alive](beast::error_code ec,
                                                                                          std::size_t) {
                              self->after_write(ec, a, keep_alive);
                          });
    }

    void after_write(beast::error_code ec, const detail::HttpAnswer& a, bool keep_alive) {
        if (!a.close_stream.empty()) sim_.close_stream(a.close_stream);
        switches_after_answer(a);
        if (!a.push_payloads.empty()) {
            auto pushes = std::make_shared<asio::steady_timer>(stream_.get_executor(), a.push_delay);
            pushes->async_wait([&sim = sim_, pushes, payloads = a.push_payloads](beast::error_code e) {
                if (!e) sim.broadcast(payloads, false);
            });
        }
        if (ec || !keep_alive) return hard_close(stream_.socket());
        read_next();
    }

    DxTradeSim::Impl& sim_;
    beast::tcp_stream stream_;
    asio::steady_timer timer_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::array<char, 512> sink_{};
};

void DxTradeSim::Impl::accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
        if (!ec) {
            socket.set_option(tcp::no_delay(true), ec);
            std::make_shared<HttpSession>(*this, std::move(socket))->read_next();
        }
        accept();
    });
}

void DxTradeSim::Impl::stop_listening() {
    beast::error_code ec;
    acceptor.close(ec);
}

void DxTradeSim::Impl::break_streams(Breakage how) {
    for (auto& s : std::set(streams)) s->breakdown(how);
}

std::size_t DxTradeSim::Impl::broadcast(const std::vector<std::string>& payloads, bool raw) {
    for (auto& s : streams) {
        if (raw)
            for (auto& f : payloads) s->enqueue(f);
        else
            s->send_payloads(payloads);
    }
    return streams.size();
}

void DxTradeSim::Impl::close_stream(const std::string& tracking_id) {
    for (auto& s : std::set(streams))
        if (s->tracking_id() == tracking_id) s->close();
}

// ---------------------------------------------------------------- public interface

std::expected<std::unique_ptr<DxTradeSim>, std::string> DxTradeSim::start(DxScenario scenario,
                                                                           DxSimOptions options) {
    auto impl = std::make_unique<Impl>(std::move(scenario), options);
    beast::error_code ec;
    tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), options.port);
    impl->acceptor.open(ep.protocol(), ec);
    if (!ec) impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) impl->acceptor.bind(ep, ec);
    if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return std::unexpected("cannot listen on 127.0.0.1:" + std::to_string(options.port) + ": " + ec.message());
    impl->port = impl->acceptor.local_endpoint().port();
    impl->accept();
    auto* raw = impl.get();
    impl->thread = std::thread([raw] { raw->ioc.run(); });
    return std::unique_ptr<DxTradeSim>(new DxTradeSim(std::move(impl)));
}

DxTradeSim::DxTradeSim(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

DxTradeSim::~DxTradeSim() {
    impl_->ioc.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
    impl_->streams.clear();
}

std::uint16_t DxTradeSim::port() const { return impl_->port; }
std::string DxTradeSim::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

std::vector<SimRequest> DxTradeSim::requests() const { return impl_->platform.requests(); }
std::vector<SimStreamFrame> DxTradeSim::stream_frames() const { return impl_->platform.stream_frames(); }
void DxTradeSim::clear_records() { impl_->platform.clear_records(); }
std::vector<std::string> DxTradeSim::tracking_ids() const { return impl_->platform.tracking_ids(); }
std::size_t DxTradeSim::open_streams() const { return impl_->platform.open_streams(); }

bool DxTradeSim::wait_for_open_streams(std::size_t n, std::chrono::milliseconds timeout) const {
    return impl_->platform.wait_open_streams(n, timeout);
}

bool DxTradeSim::wait_for_stream_frames(std::size_t n, std::chrono::milliseconds timeout) const {
    return impl_->platform.wait_stream_frames(n, timeout);
}

std::string DxTradeSim::current_account() const { return impl_->platform.current_account(); }
nlohmann::json DxTradeSim::user_settings() const { return impl_->platform.user_settings(); }
void DxTradeSim::update_scenario(const std::function<void(DxScenario&)>& change) {
    impl_->platform.update_scenario(change);
}

void DxTradeSim::fail_endpoint(std::string path, int status, std::string body, int times, int skip) {
    impl_->platform.fail_endpoint(std::move(path), status, std::move(body), times, skip);
}
void DxTradeSim::break_endpoint(std::string path, Breakage how, int times, int skip) {
    impl_->platform.break_endpoint(std::move(path), how, times, skip);
}
void DxTradeSim::break_stream(Breakage how, int after_messages, int stream) {
    impl_->platform.break_stream(how, after_messages, stream);
}
void DxTradeSim::break_streams_on(std::string path, Breakage how) {
    impl_->platform.break_streams_on(std::move(path), how);
}
void DxTradeSim::refuse_after(std::string path) { impl_->platform.refuse_after(std::move(path)); }
void DxTradeSim::delay_endpoint(std::string path, std::chrono::milliseconds delay) {
    impl_->platform.delay_endpoint(std::move(path), delay);
}
void DxTradeSim::clear_faults() { impl_->platform.clear_faults(); }
void DxTradeSim::close_stream_after(int messages) { impl_->platform.close_stream_after(messages); }
void DxTradeSim::set_burst_interval(std::chrono::milliseconds interval) {
    impl_->platform.set_burst_interval(interval);
}
void DxTradeSim::set_framing(StreamFraming framing) { impl_->platform.set_framing(std::move(framing)); }
void DxTradeSim::set_awkward_text(bool on) { impl_->platform.set_awkward_text(on); }
void DxTradeSim::set_gzip(bool on) { impl_->platform.set_gzip(on); }
void DxTradeSim::set_login_page(std::string html) { impl_->platform.set_login_page(std::move(html)); }

std::size_t DxTradeSim::push(std::string_view type, const nlohmann::json& body, const nlohmann::json& account_id) {
    return push_payload(detail::Platform::envelope(type, account_id, body));
}
std::size_t DxTradeSim::push_payload(std::string payload) {
    return impl_->on_io([&] { return impl_->broadcast({payload}, false); });
}
std::size_t DxTradeSim::push_frame(std::string text) {
    return impl_->on_io([&] { return impl_->broadcast({text}, true); });
}
void DxTradeSim::drop_streams() {
    impl_->on_io([&] {
        for (auto& s : std::set(impl_->streams)) s->close();
        return 0;
    });
}

}  // namespace quennet::sim
