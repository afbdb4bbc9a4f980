#include "platform/trust_store.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace quennet::platform {

std::expected<void, std::string> trust_system_roots(SSL_CTX* ctx) {
    if (SSL_CTX_set_default_verify_paths(ctx) == 1) return {};
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    return std::unexpected(std::string(text));
}

bool roots_in_certificate_store() { return false; }

}  // namespace quennet::platform
