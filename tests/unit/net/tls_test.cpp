// HTTPS and WSS with standard certificate verification, against a loopback TLS server whose
// certificate (made here, for "localhost") is trusted only when the test says so: through a CA
// file, or on Windows through a root the test puts in the system's ROOT store.
#include <gtest/gtest.h>

#ifdef _WIN32
// Before OpenSSL's headers, which take back the names the certificate API defines as macros.
#include <winsock2.h>
#include <wincrypt.h>
#endif

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.hpp"
#include "net/ws_client.hpp"
#include "raw_ws.hpp"

namespace quennet::net {
namespace {

using namespace std::chrono_literals;

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

void add_extension(X509* x, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, x, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(x, ext, -1);
    X509_EXTENSION_free(ext);
}

// A version 3 certificate for `key` named CN=`common_name`, valid from an hour ago for a day, signed
// by `issuer` (by itself when `issuer` is null) once the caller has added its extensions and signed it.
Cert make_certificate(EVP_PKEY* key, const char* common_name, X509* issuer, long serial) {
    Cert x(X509_new(), X509_free);
    X509_set_version(x.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(x.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x.get()), 3600 * 24);
    X509_set_pubkey(x.get(), key);
    X509_NAME* name = X509_get_subject_name(x.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
    X509_set_issuer_name(x.get(), issuer ? X509_get_subject_name(issuer) : name);
    return x;
}

// A certificate authority of the tests' own: a key and its self-signed certificate, unique per
// instance.
struct Authority {
    Key key{EVP_RSA_gen(2048), EVP_PKEY_free};
    std::string name;
    Cert cert{nullptr, X509_free};

    explicit Authority(std::string_view label) {
        name = "quennet test " + std::string(label) + " " + std::to_string(std::random_device{}());
        cert = make_certificate(key.get(), name.c_str(), nullptr, 1);
        add_extension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
        add_extension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
        add_extension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
        X509_sign(cert.get(), key.get(), EVP_sha256());
    }

    // The certificate in DER, as a certificate store holds it.
    std::string der() const {
        unsigned char* out = nullptr;
        int size = i2d_X509(cert.get(), &out);
        std::string bytes(reinterpret_cast<const char*>(out), static_cast<std::size_t>(size));
        OPENSSL_free(out);
        return bytes;
    }
};

// A key and a certificate for DNS:localhost, written as PEM files: self-signed, or issued by an
// authority.
struct Identity {
    std::filesystem::path dir;
    std::filesystem::path cert;
    std::filesystem::path key;

    explicit Identity(const Authority* issuer = nullptr) {
        dir = std::filesystem::temp_directory_path() /
              ("quennet-tls-" + std::to_string(std::random_device{}()) + "-" +
               std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(dir);
        cert = dir / "cert.pem";
        key = dir / "key.pem";
        Key pkey(EVP_RSA_gen(2048), EVP_PKEY_free);
        Cert x = issuer ? make_certificate(pkey.get(), "localhost", issuer->cert.get(), 2)
                        : make_certificate(pkey.get(), "localhost", nullptr, 1);
        X509* signer = issuer ? issuer->cert.get() : x.get();
        if (issuer) add_extension(x.get(), signer, NID_authority_key_identifier, "keyid:always");
        add_extension(x.get(), signer, NID_subject_alt_name, "DNS:localhost");
        X509_sign(x.get(), issuer ? issuer->key.get() : pkey.get(), EVP_sha256());
        BIO* out = BIO_new_file(cert.string().c_str(), "w");
        PEM_write_bio_X509(out, x.get());
        BIO_free(out);
        out = BIO_new_file(key.string().c_str(), "w");
        PEM_write_bio_PrivateKey(out, pkey.get(), nullptr, nullptr, 0, nullptr, nullptr);
        BIO_free(out);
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
#ifdef SIGPIPE
        // The server's plain writes would raise SIGPIPE when a client gives up after refusing
        // the certificate.
        std::signal(SIGPIPE, SIG_IGN);
#endif
        SSL_CTX_use_certificate_file(ctx_.get(), id.cert.string().c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(ctx_.get(), id.key.string().c_str(), SSL_FILETYPE_PEM);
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

#ifdef _WIN32
// The authority's certificate in the current user's ROOT store of this Windows installation (the
// Wine prefix the tests run in) for as long as this lives.
class RootStoreEntry {
public:
    explicit RootStoreEntry(const Authority& authority) {
        store_ = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"ROOT");
        if (!store_) return;
        const std::string der = authority.der();
        CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                         static_cast<DWORD>(der.size()), CERT_STORE_ADD_NEW, &cert_);
        // Written through now, so that the store opened afresh by a client holds it (Wine keeps a
        // registry store's changes in memory until then).
        if (cert_) CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr);
    }
    ~RootStoreEntry() {
        if (cert_ && CertDeleteCertificateFromStore(cert_)) CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr);
        if (store_) CertCloseStore(store_, 0);
    }
    RootStoreEntry(const RootStoreEntry&) = delete;
    RootStoreEntry& operator=(const RootStoreEntry&) = delete;

    bool added() const { return cert_ != nullptr; }

    // Whether a certificate named CN=`name` is in the store as the clients open it.
    static bool listed(const std::string& name) {
        HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
        if (!store) return false;
        bool found = false;
        PCCERT_CONTEXT cert = nullptr;
        while (!found && (cert = CertEnumCertificatesInStore(store, cert)) != nullptr) {
            char text[256] = {};
            CertGetNameStringA(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, text, sizeof text);
            found = name == text;
        }
        if (cert) CertFreeCertificateContext(cert);
        CertCloseStore(store, 0);
        return found;
    }

private:
    HCERTSTORE store_ = nullptr;
    PCCERT_CONTEXT cert_ = nullptr;
};

TEST(Tls, RootsOfTheSystemStoreAreTrustedWithoutAnyCaFile) {
    Authority in_store("root");
    Authority elsewhere("stranger");
    Identity trusted_id(&in_store);
    Identity stranger_id(&elsewhere);
    TlsServer https_trusted(trusted_id, serve_http);
    TlsServer https_stranger(stranger_id, serve_http);
    TlsServer wss_trusted(trusted_id, serve_ws);
    TlsServer wss_stranger(stranger_id, serve_ws);

    {
        RootStoreEntry entry(in_store);
        ASSERT_TRUE(entry.added()) << "cannot add the test root to the ROOT store: " << GetLastError();
        ASSERT_TRUE(RootStoreEntry::listed(in_store.name));

        struct Case {
            const char* name;
            std::string host;
            const TlsServer& https;
            const TlsServer& wss;
            bool ok;
        };
        for (const auto& c : std::vector<Case>{
                 {"issued by a root of the store", "localhost", https_trusted, wss_trusted, true},
                 {"issued by an authority the store does not hold", "localhost", https_stranger, wss_stranger, false},
                 {"wrong host name", "127.0.0.1", https_trusted, wss_trusted, false},
             }) {
            HttpClientOptions options;
            options.user_agent = "UA/1";
            const std::string url = "https://" + c.host + ":" + std::to_string(c.https.port()) + "/";
            auto http = HttpClient(options).send({"GET", url, {}, std::nullopt});
            WsConnectRequest r;
            r.url = "wss://" + c.host + ":" + std::to_string(c.wss.port()) + "/client/connector";
            r.host = c.host + ":" + std::to_string(c.wss.port());
            r.connect_timeout = 2s;
            auto ws = WsClient::connect(r);
            if (c.ok) {
                ASSERT_TRUE(http.has_value()) << c.name << ": " << http.error().description;
                EXPECT_EQ(http->body, "secure") << c.name;
                ASSERT_TRUE(ws.has_value()) << c.name << ": " << ws.error();
                WsRead m = ws->read(2s);
                ASSERT_EQ(m.kind, WsRead::Kind::Text) << c.name << ": " << m.error;
                EXPECT_EQ(m.data, R"(17|{"hello":"world"})") << c.name;
                ws->close();
            } else {
                ASSERT_FALSE(http.has_value()) << c.name;
                EXPECT_EQ(http.error().kind, HttpError::Kind::Transport) << c.name;
                EXPECT_EQ(http.error().description, url + ": SSL peer certificate or SSH remote key was not OK") << c.name;
                ASSERT_FALSE(ws.has_value()) << c.name;
                EXPECT_EQ(ws.error(), "certificate verify failed") << c.name;
            }
        }
    }
    // Gone from the store again: nothing of the test stays behind.
    EXPECT_FALSE(RootStoreEntry::listed(in_store.name));
}
#endif

}  // namespace
}  // namespace quennet::net
