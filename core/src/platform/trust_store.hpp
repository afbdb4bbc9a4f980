#pragma once

// The root certificates this system trusts, for the TLS code (OpenSSL) of the HTTP and WebSocket
// clients: the files under OpenSSL's default paths on Linux (the distribution's CA bundle), the
// ROOT certificate store on Windows, where OpenSSL finds no roots by itself.

#include <expected>
#include <string>

struct ssl_ctx_st;  // OpenSSL's SSL_CTX

namespace quennet::platform {

// Makes `ctx` trust the system's root certificates. On Windows every certificate of the ROOT
// store that is valid now and may sign server certificates is added to the context's store; the
// error names the store that could not be read.
[[nodiscard]] std::expected<void, std::string> trust_system_roots(ssl_ctx_st* ctx);

// True where the system's roots live in a certificate store OpenSSL does not read (Windows): a
// TLS client that sets up OpenSSL itself, such as libcurl, must be told to load that store.
[[nodiscard]] bool roots_in_certificate_store();

}  // namespace quennet::platform
