#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "broker/core_error.hpp"
#include "platform/environment.hpp"

namespace quennet::net {

// Request headers in the order they go on the wire.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";  // GET, POST, PUT, DELETE
    std::string url;
    HeaderList headers;
    std::optional<std::string> body;  // POST/PUT without a body send zero bytes of content
    // A request that must never reach the server twice (an order). libcurl sends a request a
    // second time only when a connection it reused turns out dead before any answer, or when it
    // follows a redirect; this request gets a connection of its own that nothing reuses, and a
    // redirect is returned as the answer instead of followed.
    bool at_most_once = false;
};

struct HttpResponse {
    long status = 0;
    std::string url;                       // the URL as the client reports it (after redirects)
    std::string body;                      // decoded (gzip, deflate, br, zstd)
    std::vector<std::string> set_cookies;  // every Set-Cookie value of the final answer, in order
    // When the request's first byte could be written (after the connection and any TLS handshake).
    std::optional<std::chrono::system_clock::time_point> sent_at;
};

// A failed exchange: either the server answered with a status of 400 or more (`Status`, with the
// whole answer) or the request could not be sent or answered (`Transport`).
struct HttpError {
    enum class Kind { Status, Transport };
    Kind kind = Kind::Transport;
    HttpResponse response;    // Status kind only
    std::string description;  // the client's own description of the failure
    // False only when the request certainly never left: the server could not be found or
    // connected to (Transport kind). Anything later may have delivered it.
    bool may_have_been_sent = true;
};

using HttpResult = std::expected<HttpResponse, HttpError>;

// Maps a failed exchange to the HTTP kind of CoreError: "HTTP {status} from {url}: {body}" with the
// status as its http_status() for a status failure, the client's description (and no status) for a
// transport failure.
[[nodiscard]] CoreError to_core_error(const HttpError& error);

struct HttpClientOptions {
    std::string user_agent;
    std::chrono::milliseconds connect_timeout{30000};
    // >0: a connected exchange that neither sends nor receives anything for this long fails as a
    // transport failure ("{url}: Timeout was reached: nothing received for {ms} ms"), about a
    // second late at most; 0: it may wait for ever.
    std::chrono::milliseconds idle_timeout{0};
    long max_redirects = 5;
    // Encodings the client can decode; answers are decoded whatever the request headers say.
    std::string accept_encoding = "gzip, deflate, br, zstd";
    // Proxy for every request; absent: direct connections.
    std::optional<std::string> proxy;
    // Extra trust anchors (PEM file) on top of the system's; empty: the system's only.
    std::string ca_file;
};

// The first of ALL_PROXY, all_proxy, HTTPS_PROXY, https_proxy, HTTP_PROXY, http_proxy that is set
// and parses as a proxy address. `lookup` reads one variable (the process environment by default).
[[nodiscard]] std::optional<std::string> proxy_from_environment(
    const std::function<std::optional<std::string>(const char*)>& lookup = platform::environment_variable);

// True when `value` parses as a proxy address (scheme optional).
[[nodiscard]] bool is_valid_proxy(std::string_view value);

// An HTTP/1.1 client on libcurl. Copies are cheap and share one connection pool; every copy may be
// used from any thread. Headers are sent exactly in the given order after Host and User-Agent;
// nothing else is added except Content-Length for bodies.
class HttpClient {
public:
    explicit HttpClient(HttpClientOptions options);

    [[nodiscard]] HttpResult send(const HttpRequest& request) const;

    [[nodiscard]] const HttpClientOptions& options() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

// Percent-encodes a query value: every byte except A-Z a-z 0-9 - . _ ~ becomes %XX.
[[nodiscard]] std::string percent_encode(std::string_view value);

}  // namespace quennet::net
