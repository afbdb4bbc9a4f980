// Plain Beast-based HTTP and WebSocket client for the simulator tests.

#include "raw_client.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <cctype>

namespace quennet::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {
bool iequals(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}
}  // namespace

std::optional<std::string> RawReply::header(const std::string& name) const {
    for (auto& [n, v] : headers)
        if (iequals(n, name)) return v;
    return std::nullopt;
}

std::vector<std::string> RawReply::all(const std::string& name) const {
    std::vector<std::string> out;
    for (auto& [n, v] : headers)
        if (iequals(n, name)) out.push_back(v);
    return out;
}

RawReply raw_request(std::uint16_t port, const std::string& method, const std::string& target,
                     const Headers& headers, const std::string& body) {
    RawReply reply;
    try {
        asio::io_context ioc;
        beast::tcp_stream stream(ioc);
        stream.expires_after(std::chrono::seconds(30));
        stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        http::request<http::string_body> req;
        req.method_string(method);
        req.target(target);
        req.version(11);
        req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
        for (auto& [n, v] : headers) req.insert(n, v);
        req.body() = body;
        if (!body.empty() || method == "POST" || method == "PUT") req.prepare_payload();
        http::write(stream, req);
        beast::flat_buffer buf;
        http::response<http::string_body> res;
        do {  // interim 1xx answers are skipped
            http::response_parser<http::string_body> parser;
            parser.body_limit(64 * 1024 * 1024);
            if (method == "HEAD") parser.skip(true);
            http::read(stream, buf, parser);
            res = parser.release();
        } while (res.result_int() / 100 == 1);
        reply.status = static_cast<int>(res.result_int());
        for (auto& f : res) reply.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
        reply.body = res.body();
        beast::error_code ec;
        stream.socket().shutdown(tcp::socket::shutdown_both, ec);
    } catch (const std::exception& e) {
        reply.error = e.what();
    }
    return reply;
}

struct RawStream::Impl {
    asio::io_context ioc;
    websocket::stream<beast::tcp_stream> ws{ioc};
    beast::flat_buffer buf;
    bool reading = false;
    bool ready = false;
    beast::error_code result;
};

RawStream::RawStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

RawStream::~RawStream() {
    beast::error_code ec;
    auto& s = beast::get_lowest_layer(impl_->ws).socket();
    s.shutdown(tcp::socket::shutdown_both, ec);
    s.close(ec);
    impl_->ioc.restart();
    impl_->ioc.poll();
}

std::unique_ptr<RawStream> RawStream::open(std::uint16_t port, const std::string& target, const Headers& headers,
                                           std::string* error) {
    auto impl = std::make_unique<Impl>();
    try {
        auto& lowest = beast::get_lowest_layer(impl->ws);
        lowest.expires_after(std::chrono::seconds(10));
        lowest.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        impl->ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& r) {
            for (auto& [n, v] : headers) r.insert(n, v);
        }));
        impl->ws.read_message_max(64 * 1024 * 1024);
        websocket::response_type res;
        impl->ws.handshake(res, "127.0.0.1:" + std::to_string(port), target);
        lowest.expires_never();
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return nullptr;
    }
    return std::unique_ptr<RawStream>(new RawStream(std::move(impl)));
}

RawStream::Read RawStream::read(std::chrono::milliseconds timeout) {
    auto& i = *impl_;
    if (!i.reading) {
        i.reading = true;
        i.ready = false;
        i.ws.async_read(i.buf, [&i](beast::error_code ec, std::size_t) {
            i.result = ec;
            i.ready = true;
        });
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!i.ready) {
        if (i.ioc.stopped()) i.ioc.restart();
        if (i.ioc.run_one_until(deadline) == 0 && std::chrono::steady_clock::now() >= deadline) break;
    }
    if (!i.ready) return {Kind::TimedOut, {}};
    i.reading = false;
    if (i.result == websocket::error::closed) return {Kind::Closed, {}};
    if (i.result) return {Kind::Error, i.result.message()};
    auto text = beast::buffers_to_string(i.buf.data());
    i.buf.consume(i.buf.size());
    return {Kind::Message, std::move(text)};
}

std::vector<std::string> RawStream::read_until_quiet(std::chrono::milliseconds quiet, Kind* ended) {
    std::vector<std::string> out;
    for (;;) {
        auto r = read(quiet);
        if (r.kind != Kind::Message) {
            if (ended) *ended = r.kind;
            return out;
        }
        out.push_back(std::move(r.text));
    }
}

bool RawStream::write(const std::string& text) {
    auto& i = *impl_;
    bool done = false;
    beast::error_code result;
    i.ws.text(true);
    i.ws.async_write(asio::buffer(text), [&](beast::error_code ec, std::size_t) {
        result = ec;
        done = true;
    });
    while (!done) {
        if (i.ioc.stopped()) i.ioc.restart();
        i.ioc.run_one();
    }
    return !result;
}

}  // namespace quennet::test
