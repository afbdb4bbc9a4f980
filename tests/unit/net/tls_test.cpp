// HTTPS and WSS with standard certificate verification, against a loopback TLS server whose
// self-signed certificate (made here, for "localhost") is trusted only when the test says so.
#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "net/http_client.hpp"
#include "net/ws_client.hpp"
#include "raw_ws.hpp"

namespace quennet::net {
namespace {

using namespace std::chrono_literals;

// A key and a self-signed certificate for DNS:localhost, written as PEM files.
struct Identity {
    std::filesystem::path dir;
    std::filesystem::path cert;
    std::filesystem::path key;

    Identity() {
        dir = std::filesystem::temp_directory_path() /
              ("quennet-tls-" + std::to_string(::getpid()) + "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(dir);
        cert = dir / "cert.pem";
        key = dir / "key.pem";
        EVP_PKEY* pkey = EVP_RSA_gen(2048);
        X509* x = X509_new();
        X509_set_version(x, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
        X509_gmtime_adj(X509_getm_notBefore(x), -3600);
        X509_gmtime_adj(X509_getm_notAfter(x), 3600 * 24);
        X509_set_pubkey(x, pkey);
        X509_NAME* name = X509_get_subject_name(x);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
        X509_set_issuer_name(x, name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
        X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "DNS:localhost");
        X509_add_ext(x, san, -1);
        X509_EXTENSION_free(san);
        X509_sign(x, pkey, EVP_sha256());
        FILE* f = std::fopen(cert.c_str(), "w");
        PEM_write_X509(f, x);
        std::fclose(f);
        f = std::fopen(key.c_str(), "w");
        PEM_write_PrivateKey(f, pkey, nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(f);
        X509_free(x);
        EVP_PKEY_free(pkey);
    }
    ~Identity() { std::filesystem::remove_all(dir); }
};

// Runs `serve` on each accepted connection after the TLS handshake.
class TlsServer {
public:
    using Serve = std::function<void(SSL*)>;
    TlsServer(const Identity& id, Serve serve)
        : ctx_(SSL_CTX_new(TLS_server_method()), SSL_CTX_free),
          serve_(std::move(serve)),
          server_([this](int fd) {
              SSL* ssl = SSL_new(ctx_.get());
              SSL_set_fd(ssl, fd);
              if (SSL_accept(ssl) == 1) serve_(ssl);
              SSL_shutdown(ssl);
              SSL_free(ssl);
          }) {
        // The server's plain writes would raise SIGPIPE when a client gives up after refusing
        // the certificate.
        std::signal(SIGPIPE, SIG_IGN);
        SSL_CTX_use_certificate_file(ctx_.get(), id.cert.c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(ctx_.get(), id.key.c_str(), SSL_FILETYPE_PEM);
    }
    std::uint16_t port() const { return server_.port(); }

private:
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx_;
    Serve serve_;
    test::RawServer server_;  // last: stopped first
};

std::string ssl_read_until(SSL* ssl, std::string_view stop) {
    std::string buf;
    char chunk[4096];
    while (buf.find(stop) == std::string::npos) {
        int n = SSL_read(ssl, chunk, sizeof chunk);
        if (n <= 0) break;
        buf.append(chunk, static_cast<std::size_t>(n));
    }
    return buf;
}

void ssl_write(SSL* ssl, std::string_view data) { SSL_write(ssl, data.data(), static_cast<int>(data.size())); }

std::string header_value(const std::string& head, std::string_view name) {
    auto at = head.find(std::string(name) + ": ");
    if (at == std::string::npos) return {};
    at += name.size() + 2;
    return head.substr(at, head.find("\r\n", at) - at);
}

void serve_http(SSL* ssl) {
    ssl_read_until(ssl, "\r\n\r\n");
    ssl_write(ssl, "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecure");
}

void serve_ws(SSL* ssl) {
    std::string head = ssl_read_until(ssl, "\r\n\r\n");
    std::string key = header_value(head, "Sec-WebSocket-Key") + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
    ssl_write(ssl, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Accept: " + test::base64(digest, SHA_DIGEST_LENGTH) + "\r\n\r\n");
    ssl_write(ssl, test::text_frame(R"(17|{"hello":"world"})"));
    ssl_read_until(ssl, "never-sent");
}

TEST(Tls, HttpsVerifiesTheServerCertificate) {
    Identity id;
    TlsServer server(id, serve_http);
    const std::string url = "https://localhost:" + std::to_string(server.port()) + "/";
    struct Case {
        const char* name;
        std::string url;
        bool trust;
        std::string error;  // empty: success
    };
    for (const auto& c : std::vector<Case>{
             {"trusted", url, true, ""},
             {"untrusted", url, false, ": SSL peer certificate or SSH remote key was not OK"},
             {"wrong host name", "https://127.0.0.1:" + std::to_string(server.port()) + "/", true,
              ": SSL peer certificate or SSH remote key was not OK"},
         }) {
        HttpClientOptions options;
        options.user_agent = "UA/1";
        if (c.trust) options.ca_file = id.cert.string();
        auto r = HttpClient(options).send({"GET", c.url, {}, std::nullopt});
        if (c.error.empty()) {
            ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().description;
            EXPECT_EQ(r->body, "secure");
        } else {
            ASSERT_FALSE(r.has_value()) << c.name;
            EXPECT_EQ(r.error().kind, HttpError::Kind::Transport);
            EXPECT_EQ(r.error().description, c.url + c.error) << c.name;
        }
    }
}

TEST(Tls, WssVerifiesTheServerCertificate) {
    Identity id;
    TlsServer server(id, serve_ws);
    const std::string port = std::to_string(server.port());
    struct Case {
        const char* name;
        std::string host;
        bool trust;
        bool ok;
    };
    for (const auto& c : std::vector<Case>{
             {"trusted", "localhost", true, true},
             {"untrusted", "localhost", false, false},
             {"wrong host name", "127.0.0.1", true, false},
         }) {
        WsConnectRequest r;
        r.url = "wss://" + c.host + ":" + port + "/client/connector";
        r.host = c.host + ":" + port;
        r.connect_timeout = 2s;
        if (c.trust) r.ca_file = id.cert.string();
        auto ws = WsClient::connect(r);
        if (c.ok) {
            ASSERT_TRUE(ws.has_value()) << c.name << ": " << ws.error();
            WsRead m = ws->read(2s);
            ASSERT_EQ(m.kind, WsRead::Kind::Text) << c.name << ": " << m.error;
            EXPECT_EQ(m.data, R"(17|{"hello":"world"})");
            ws->close();
        } else {
            ASSERT_FALSE(ws.has_value()) << c.name;
            EXPECT_EQ(ws.error(), "certificate verify failed") << c.name;
        }
    }
}

}  // namespace
}  // namespace quennet::net
