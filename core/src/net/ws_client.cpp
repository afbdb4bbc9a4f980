// The one translation unit that compiles Boost.Beast (slow): everything Beast stays in here.
#include "net/ws_client.hpp"

#include <algorithm>
#include <charconv>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <optional>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "platform/trust_store.hpp"

// Plain connections read the socket through a buffer (see PlainStream below); the WebSocket
// stream's closing handshake tears that down through the socket underneath.
namespace boost::beast {

template <class Handler>
void async_teardown(role_type role, buffered_read_stream<tcp_stream, flat_buffer>& stream,
                    Handler&& handler) {
    async_teardown(role, stream.next_layer(), std::forward<Handler>(handler));
}

inline void teardown(role_type role, buffered_read_stream<tcp_stream, flat_buffer>& stream,
                     error_code& ec) {
    teardown(role, stream.next_layer(), ec);
}

}  // namespace boost::beast

namespace quennet::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool is_ip_literal(const std::string& host) {
    boost::system::error_code ec;
    (void)asio::ip::make_address(host, ec);
    return !ec;
}

constexpr http::field kHandshakeFields[] = {http::field::connection, http::field::upgrade,
                                             http::field::sec_websocket_version,
                                             http::field::sec_websocket_key};

// Puts the caller's headers after Host in the caller's order; Beast has already written Host and
// the handshake fields, and a field set again moves to the end.
void arrange_headers(websocket::request_type& req, const HeaderList& headers) {
    std::string key(req[http::field::sec_websocket_key]);
    std::vector<std::pair<http::field, std::string>> beast_own;
    for (http::field f : kHandshakeFields) {
        beast_own.emplace_back(f, std::string(req[f]));
        req.erase(f);
    }
    std::vector<bool> placed(std::size(kHandshakeFields), false);
    for (const auto& [name, value] : headers) {
        std::size_t idx = std::size(kHandshakeFields);
        for (std::size_t i = 0; i < std::size(kHandshakeFields); ++i)
        {
            auto field_name = http::to_string(kHandshakeFields[i]);
            if (iequals(name, std::string_view(field_name.data(), field_name.size()))) idx = i;
        }
        if (idx < std::size(kHandshakeFields)) {
            placed[idx] = true;
            req.insert(kHandshakeFields[idx], kHandshakeFields[idx] == http::field::sec_websocket_key ? key : value);
        } else {
            req.insert(name, value);
        }
    }
    for (std::size_t i = 0; i < std::size(kHandshakeFields); ++i)
        if (!placed[i]) req.insert(beast_own[i].first, beast_own[i].second);
}

}  // namespace

std::expected<WsUrl, std::string> parse_ws_url(std::string_view url) {
    WsUrl out;
    auto sep = url.find("://");
    if (sep == std::string_view::npos) return std::unexpected("relative URL without a base");
    std::string_view scheme = url.substr(0, sep);
    if (iequals(scheme, "ws"))
        out.tls = false;
    else if (iequals(scheme, "wss"))
        out.tls = true;
    else
        return std::unexpected("URL scheme not supported");
    std::string_view rest = url.substr(sep + 3);
    std::size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    std::string_view tail = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    std::string_view port_text;
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return std::unexpected("invalid IPv6 address");
        out.host = std::string(authority.substr(1, close - 1));
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::unexpected("invalid port number");
            port_text = after.substr(1);
        }
    } else {
        auto colon = authority.rfind(':');
        out.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) port_text = authority.substr(colon + 1);
    }
    if (out.host.empty()) return std::unexpected("empty host");
    out.port = out.tls ? 443 : 80;
    if (!port_text.empty()) {
        unsigned value = 0;
        auto [p, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
        if (ec != std::errc{} || p != port_text.data() + port_text.size() || value > 65535)
            return std::unexpected("invalid port number");
        out.port = static_cast<std::uint16_t>(value);
    }
    if (auto hash = tail.find('#'); hash != std::string_view::npos) tail = tail.substr(0, hash);
    out.target = tail.empty() ? "/" : (tail.front() == '/' ? std::string(tail) : "/" + std::string(tail));
    return out;
}

class WsClient::Impl {
public:
    virtual ~Impl() = default;
    virtual WsRead read(std::chrono::milliseconds timeout) = 0;
    virtual std::expected<void, std::string> write_text(std::string_view text) = 0;
    virtual void close() = 0;
    virtual bool is_open() const = 0;
    virtual std::function<void()> interrupter() = 0;
};

namespace {

// A plain connection takes what the socket holds in reads of up to kSocketReadSize bytes: the
// WebSocket stream itself reads a frame's header in small pieces, which costs one system call
// per frame when a server sends a big message in many small frames.
using PlainStream = beast::buffered_read_stream<beast::tcp_stream, beast::flat_buffer>;
constexpr std::size_t kSocketReadSize = 64 * 1024;

// Room reserved for a message before its first bytes arrive: most stream messages fit.
constexpr std::size_t kFirstReadCapacity = 1024;

// Past this size a message's string grows in one step to at least kBigMessageReserve: only the
// pages the message fills are ever touched, and the bytes already read are copied once, not at
// every doubling (a server may send a big message in thousands of small frames).
constexpr std::size_t kBigMessage = 64 * 1024;
constexpr std::size_t kBigMessageReserve = 8u * 1024u * 1024u;

// A dynamic buffer (in Asio's first form, as Beast reads into) over a std::string that keeps
// kWsReadSlack bytes of room after what it holds and leaves new bytes unset for the read to fill.
class MessageBuffer {
public:
    using const_buffers_type = asio::const_buffer;
    using mutable_buffers_type = asio::mutable_buffer;

    explicit MessageBuffer(std::string& text) : text_(text), size_(text.size()) {}

    std::size_t size() const { return size_; }
    std::size_t max_size() const { return text_.max_size(); }
    std::size_t capacity() const { return text_.capacity(); }
    const_buffers_type data() const { return {text_.data(), size_}; }

    mutable_buffers_type prepare(std::size_t n) {
        if (n > max_size() - size_ - kWsReadSlack) throw std::length_error("WebSocket message too long");
        const std::size_t wanted = size_ + n + kWsReadSlack;
        if (wanted > text_.capacity()) {
            std::size_t grown = std::max(wanted, 2 * text_.capacity());
            if (grown > kBigMessage) grown = std::max(grown, kBigMessageReserve);
            text_.reserve(grown);
        }
        text_.resize_and_overwrite(size_ + n, [](char*, std::size_t count) { return count; });
        return {text_.data() + size_, n};
    }

    void commit(std::size_t n) {
        size_ += std::min(n, text_.size() - size_);
        text_.resize(size_);
    }

    void consume(std::size_t n) {
        const std::size_t gone = std::min(n, size_);
        text_.erase(0, gone);
        size_ -= gone;
    }

private:
    std::string& text_;
    std::size_t size_;
};

// How another thread reaches a connection: a function that posts the interruption to the
// connection's io_context, cleared (under the mutex) when the connection goes.
struct InterruptSlot {
    std::mutex mutex;
    std::function<void()> post;
};

template <class NextLayer>
class Conn final : public WsClient::Impl {
public:
    // The io_context is declared first so it is destroyed last.
    asio::io_context ioc;
    std::optional<ssl::context> tls_ctx;
    std::optional<websocket::stream<NextLayer>> ws;
    // The message being read goes straight into a string that the read hands over whole (moved,
    // not copied); a fresh one takes its place, so a big message's memory leaves with it.
    std::string message;
    std::optional<MessageBuffer> message_buffer;
    bool reading = false;
    bool ready = false;
    bool open = false;
    boost::system::error_code read_ec;

    // Runs the io_context until `done` is set (this thread is the only one running it).
    void run_until(const bool& done) {
        while (!done) {
            if (ioc.stopped()) ioc.restart();
            ioc.run_one();
        }
    }

    WsRead read(std::chrono::milliseconds timeout) override {
        if (!open) return {WsRead::Kind::Error, {}, "connection is closed"};
        if (!reading) {
            reading = true;
            ready = false;
            message.clear();
            if (message.capacity() < kFirstReadCapacity) message.reserve(kFirstReadCapacity);
            message_buffer.emplace(message);
            ws->async_read(*message_buffer, [this](boost::system::error_code ec, std::size_t) {
                read_ec = ec;
                ready = true;
            });
        }
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!ready) {
            if (ioc.stopped()) ioc.restart();
            if (ioc.run_one_until(deadline) == 0 && std::chrono::steady_clock::now() >= deadline) break;
        }
        if (!ready) return {WsRead::Kind::TimedOut, {}, {}};
        reading = false;
        ready = false;
        if (read_ec == websocket::error::closed) return {WsRead::Kind::Close, {}, {}};
        if (read_ec) return {WsRead::Kind::Error, {}, read_ec.message()};
        message_buffer.reset();
        if (message.capacity() - message.size() < kWsReadSlack) message.reserve(message.size() + kWsReadSlack);
        return {ws->got_text() ? WsRead::Kind::Text : WsRead::Kind::Binary, std::move(message), {}};
    }

    std::expected<void, std::string> write_text(std::string_view text) override {
        if (!open) return std::unexpected("connection is closed");
        ws->text(true);
        bool done = false;
        boost::system::error_code ec;
        ws->async_write(asio::buffer(text.data(), text.size()),
                        [&](boost::system::error_code e, std::size_t) {
                            ec = e;
                            done = true;
                        });
        run_until(done);
        if (ec) return std::unexpected(ec.message());
        return {};
    }

    void close() override {
        if (!open) return;
        open = false;
        boost::system::error_code ec;
        auto& sock = beast::get_lowest_layer(*ws).socket();
        sock.shutdown(tcp::socket::shutdown_both, ec);
        sock.close(ec);
        // Let the aborted read (if any) finish before anything is destroyed.
        ioc.restart();
        ioc.poll();
        reading = false;
        ready = false;
    }

    bool is_open() const override { return open; }

    // io_context::post is the one thing another thread may do to the connection; the posted
    // shutdown runs on the reading thread and ends its read with an error.
    std::function<void()> interrupter() override {
        {
            std::lock_guard lock(slot->mutex);
            if (!slot->post) {
                slot->post = [this] {
                    asio::post(ioc, [this] {
                        if (!open) return;
                        boost::system::error_code ec;
                        beast::get_lowest_layer(*ws).socket().shutdown(tcp::socket::shutdown_both, ec);
                    });
                };
            }
        }
        return [slot = slot] {
            std::lock_guard lock(slot->mutex);
            if (slot->post) slot->post();
        };
    }

    ~Conn() override {
        {
            std::lock_guard lock(slot->mutex);
            slot->post = nullptr;
        }
        close();
    }

    std::shared_ptr<InterruptSlot> slot = std::make_shared<InterruptSlot>();

    std::expected<void, std::string> connect(const WsUrl& url, const WsConnectRequest& request) {
        boost::system::error_code ec;
        bool done = false;

        tcp::resolver resolver(ioc);
        tcp::resolver::results_type endpoints;
        resolver.async_resolve(url.host, std::to_string(url.port),
                               [&](boost::system::error_code e, tcp::resolver::results_type r) {
                                   ec = e;
                                   endpoints = std::move(r);
                                   done = true;
                               });
        run_until(done);
        if (ec) return std::unexpected(ec.message());

        auto& lowest = beast::get_lowest_layer(*ws);
        lowest.expires_after(request.connect_timeout);
        done = false;
        lowest.async_connect(endpoints, [&](boost::system::error_code e, const tcp::endpoint&) {
            ec = e;
            done = true;
        });
        run_until(done);
        if (ec) return std::unexpected(ec.message());

        if constexpr (std::is_same_v<NextLayer, PlainStream>) {
            ws->next_layer().buffer().reserve(kSocketReadSize);
            ws->next_layer().capacity(kSocketReadSize);
        } else {
            auto& tls = ws->next_layer();
            if (!is_ip_literal(url.host) &&
                !SSL_set_tlsext_host_name(tls.native_handle(), const_cast<char*>(url.host.c_str())))
                return std::unexpected("cannot set the TLS server name");
            tls.set_verify_callback(ssl::host_name_verification(url.host));
            done = false;
            tls.async_handshake(ssl::stream_base::client, [&](boost::system::error_code e) {
                ec = e;
                done = true;
            });
            run_until(done);
            if (ec) return std::unexpected(ec.message());
        }

        HeaderList headers = request.headers;
        ws->set_option(websocket::stream_base::decorator(
            [headers](websocket::request_type& req) { arrange_headers(req, headers); }));
        done = false;
        ws->async_handshake(request.host, url.target, [&](boost::system::error_code e) {
            ec = e;
            done = true;
        });
        run_until(done);
        if (ec) return std::unexpected(ec.message());
        // The stream's own timer would otherwise cut later reads.
        lowest.expires_never();
        open = true;
        return {};
    }
};

}  // namespace

WsClient::WsClient() = default;
WsClient::WsClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WsClient::WsClient(WsClient&&) noexcept = default;
WsClient& WsClient::operator=(WsClient&&) noexcept = default;
WsClient::~WsClient() = default;

std::expected<WsClient, std::string> WsClient::connect(const WsConnectRequest& request) {
    auto url = parse_ws_url(request.url);
    if (!url) return std::unexpected(url.error());
    try {
        if (!url->tls) {
            auto conn = std::make_unique<Conn<PlainStream>>();
            conn->ws.emplace(conn->ioc);
            if (auto ok = conn->connect(*url, request); !ok) return std::unexpected(ok.error());
            return WsClient(std::move(conn));
        }
        using TlsStream = beast::ssl_stream<beast::tcp_stream>;
        auto conn = std::make_unique<Conn<TlsStream>>();
        conn->tls_ctx.emplace(ssl::context::tls_client);
        conn->tls_ctx->set_verify_mode(ssl::verify_peer);
        if (auto trusted = platform::trust_system_roots(conn->tls_ctx->native_handle()); !trusted)
            return std::unexpected(trusted.error());
        if (!request.ca_file.empty()) conn->tls_ctx->load_verify_file(request.ca_file);
        conn->ws.emplace(conn->ioc, *conn->tls_ctx);
        if (auto ok = conn->connect(*url, request); !ok) return std::unexpected(ok.error());
        return WsClient(std::move(conn));
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

WsRead WsClient::read(std::chrono::milliseconds timeout) {
    if (!impl_) return {WsRead::Kind::Error, {}, "connection is closed"};
    try {
        return impl_->read(timeout);
    } catch (const std::exception& e) {
        return {WsRead::Kind::Error, {}, e.what()};
    }
}

std::expected<void, std::string> WsClient::write_text(std::string_view text) {
    if (!impl_) return std::unexpected("connection is closed");
    try {
        return impl_->write_text(text);
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

void WsClient::close() {
    if (!impl_) return;
    try {
        impl_->close();
    } catch (...) {
    }
}

bool WsClient::is_open() const { return impl_ && impl_->is_open(); }

std::function<void()> WsClient::interrupter() const {
    if (!impl_) return [] {};
    return impl_->interrupter();
}

}  // namespace quennet::net
