#include "net/http_client.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>

#include "platform/socket_error.hpp"
#include "platform/trust_store.hpp"

namespace quennet::net {

namespace {

void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool has_header(const HeaderList& headers, std::string_view name) {
    for (const auto& [n, v] : headers)
        if (iequals(n, name)) return true;
    return false;
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

bool append(Slist& list, const std::string& line) {
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (!next) return false;
    (void)list.release();
    list.reset(next);
    return true;
}

// Headers curl would add by itself when the list does not name them; an empty "Name:" entry
// removes them, so only the caller's list goes out.
constexpr const char* kSuppressed[] = {"Accept", "Accept-Encoding", "Content-Type", "Expect"};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// Ends an exchange once it is connected and neither sends nor receives for `limit`. libcurl asks
// at least once a second while a transfer is idle, so the end comes at most about a second late.
struct IdleWatch {
    CURL* handle;
    std::chrono::milliseconds limit;
    std::chrono::steady_clock::time_point last_change = std::chrono::steady_clock::now();
    curl_off_t received = 0;
    curl_off_t sent = 0;
    bool expired = false;

    static int on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
        auto* w = static_cast<IdleWatch*>(user);
        auto now = std::chrono::steady_clock::now();
        curl_off_t pretransfer = 0;
        bool connected = curl_easy_getinfo(w->handle, CURLINFO_PRETRANSFER_TIME_T, &pretransfer) == CURLE_OK &&
                         pretransfer > 0;
        if (!connected || dlnow != w->received || ulnow != w->sent) {
            w->received = dlnow;
            w->sent = ulnow;
            w->last_change = now;
            return 0;
        }
        if (now - w->last_change < w->limit) return 0;
        w->expired = true;
        return 1;
    }
};

std::string transport_description(CURL* h, CURLcode code, const std::string& url) {
    std::string text = fmt::format("{}: {}", url, curl_easy_strerror(code));
    // The system's error is named only for failures of the socket itself: the handle keeps the
    // errno of any earlier socket trouble (say, a pooled connection found reset and replaced), which
    // says nothing about a failure such as too many redirects.
    const bool socket_failure = code == CURLE_COULDNT_CONNECT || code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR;
    long os_errno = 0;
    if (socket_failure && curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os_errno) == CURLE_OK && os_errno != 0)
        text += fmt::format(": {}", platform::socket_error_text(os_errno));
    return text;
}

// Failures that happen before a byte of the request is written: no name, no connection, no
// tunnel or TLS session to the server.
bool fails_before_sending(CURLcode code) {
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_PROXY: return true;
        default: return false;
    }
}

}  // namespace

struct HttpClient::Shared {
    HttpClientOptions options;
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    explicit Shared(HttpClientOptions opts) : options(std::move(opts)) {
        global_init_once();
        share = curl_share_init();
        if (share) {
            curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Shared::lock);
            curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
            curl_share_setopt(share, CURLSHOPT_USERDATA, this);
            curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
            curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
            curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        }
    }
    ~Shared() {
        if (share) curl_share_cleanup(share);
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        if (data >= 0 && data < CURL_LOCK_DATA_LAST) static_cast<Shared*>(user)->locks[data].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        if (data >= 0 && data < CURL_LOCK_DATA_LAST) static_cast<Shared*>(user)->locks[data].unlock();
    }
};

HttpClient::HttpClient(HttpClientOptions options) : shared_(std::make_shared<Shared>(std::move(options))) {}

const HttpClientOptions& HttpClient::options() const { return shared_->options; }

HttpResult HttpClient::send(const HttpRequest& request) const {
    const HttpClientOptions& opt = shared_->options;
    // Failures before the transfer starts leave nothing sent.
    auto transport = [&](std::string text, bool may_have_been_sent = false) {
        return std::unexpected(HttpError{HttpError::Kind::Transport, {}, std::move(text), may_have_been_sent});
    };

    Easy easy(curl_easy_init());
    if (!easy) return transport(fmt::format("{}: cannot create an HTTP transfer", request.url));
    CURL* h = easy.get();

    Slist headers;
    for (const auto& [name, value] : request.headers) {
        // "Name;" sends the header with an empty value; "Name: value" otherwise.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        if (!append(headers, line)) return transport(fmt::format("{}: out of memory", request.url));
    }
    for (const char* name : kSuppressed)
        if (!has_header(request.headers, name) && !append(headers, std::string(name) + ":"))
            return transport(fmt::format("{}: out of memory", request.url));

    std::string body;
    char errbuf[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_USERAGENT, opt.user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, opt.accept_encoding.c_str());
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.at_most_once ? 0L : 1L);
    if (request.at_most_once) {
        curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    }
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, opt.max_redirects);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(opt.connect_timeout.count()));
    IdleWatch idle{h, opt.idle_timeout};
    if (opt.idle_timeout.count() > 0) {
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &IdleWatch::on_progress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &idle);
    }
    curl_easy_setopt(h, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(h, CURLOPT_MAXCONNECTS, 100L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // The system's roots: libcurl finds the files by itself; a certificate store it loads when
    // asked. A CA file adds its anchors to those.
    if (platform::roots_in_certificate_store())
        curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
    if (!opt.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, opt.ca_file.c_str());
    // An explicit (possibly empty) proxy keeps libcurl from reading the environment itself, and an
    // empty no-proxy list sends every request through the chosen proxy.
    curl_easy_setopt(h, CURLOPT_PROXY, opt.proxy ? opt.proxy->c_str() : "");
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &write_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    if (shared_->share) curl_easy_setopt(h, CURLOPT_SHARE, shared_->share);

    static const std::string kEmpty;
    const std::string& payload = request.body ? *request.body : kEmpty;
    if (request.method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "POST" || request.method == "PUT") {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, payload.data());
        if (request.method == "PUT") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "PUT");
    } else {
        if (request.body) {
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, payload.data());
        }
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    const auto started = std::chrono::system_clock::now();
    CURLcode code = curl_easy_perform(h);
    if (code == CURLE_ABORTED_BY_CALLBACK && idle.expired)
        return transport(fmt::format("{}: {}: nothing received for {} ms", request.url,
                                     curl_easy_strerror(CURLE_OPERATION_TIMEDOUT), opt.idle_timeout.count()),
                         true);
    if (code != CURLE_OK) return transport(transport_description(h, code, request.url), !fails_before_sending(code));

    HttpResponse response;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    char* effective = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        response.url = effective;
    else
        response.url = request.url;
    response.body = std::move(body);
    if (curl_off_t pretransfer = 0;
        curl_easy_getinfo(h, CURLINFO_PRETRANSFER_TIME_T, &pretransfer) == CURLE_OK && pretransfer > 0)
        response.sent_at = started + std::chrono::microseconds(pretransfer);

    curl_header* prev = nullptr;
    curl_header* hh = nullptr;
    while ((hh = curl_easy_nextheader(h, CURLH_HEADER, -1, prev)) != nullptr) {
        if (iequals(hh->name, "set-cookie")) response.set_cookies.emplace_back(hh->value);
        prev = hh;
    }

    if (response.status >= 400) {
        std::string description = fmt::format("{}: status code {}", response.url, response.status);
        return std::unexpected(HttpError{HttpError::Kind::Status, std::move(response), std::move(description)});
    }
    return response;
}

CoreError to_core_error(const HttpError& error) {
    if (error.kind == HttpError::Kind::Status)
        return CoreError::http(
            fmt::format("HTTP {} from {}: {}", error.response.status, error.response.url, error.response.body),
            error.response.status);
    return CoreError::http(error.description);
}

bool is_valid_proxy(std::string_view value) {
    if (value.empty()) return false;
    CURLU* u = curl_url();
    if (!u) return false;
    std::string text(value);
    CURLUcode rc = curl_url_set(u, CURLUPART_URL, text.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME);
    bool ok = rc == CURLUE_OK;
    if (ok) {
        char* host = nullptr;
        ok = curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host;
        curl_free(host);
    }
    curl_url_cleanup(u);
    return ok;
}

std::optional<std::string> proxy_from_environment(
    const std::function<std::optional<std::string>(const char*)>& lookup) {
    static constexpr const char* kVariables[] = {"ALL_PROXY",   "all_proxy",  "HTTPS_PROXY",
                                                 "https_proxy", "HTTP_PROXY", "http_proxy"};
    for (const char* name : kVariables) {
        std::optional<std::string> value = lookup(name);
        if (value && is_valid_proxy(*value)) return value;
    }
    return std::nullopt;
}

std::string percent_encode(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (unsigned char c : value) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

}  // namespace quennet::net
