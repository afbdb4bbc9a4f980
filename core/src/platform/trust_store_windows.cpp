#include "platform/trust_store.hpp"

#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "platform/windows_api.hpp"

#include <wincrypt.h>

namespace quennet::platform {
namespace {

constexpr const char kServerAuth[] = "1.3.6.1.5.5.7.3.1";

// The same choice libcurl makes when it loads this store for HTTPS, so that both clients trust
// the same roots: valid now, allowed to sign certificates when the key usage says anything, and
// allowed for server authentication when the enhanced key usage (extension or the store's own
// property) says anything.
bool fit_for_servers(PCCERT_CONTEXT cert) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    if (CompareFileTime(&cert->pCertInfo->NotBefore, &now) > 0 ||
        CompareFileTime(&now, &cert->pCertInfo->NotAfter) > 0)
        return false;

    BYTE key_usage[2] = {};
    SetLastError(0);
    if (CertGetIntendedKeyUsage(cert->dwCertEncodingType, cert->pCertInfo, key_usage, sizeof key_usage)) {
        if (!(key_usage[0] & CERT_KEY_CERT_SIGN_KEY_USAGE)) return false;
    } else if (GetLastError() != 0) {
        return false;
    }

    DWORD size = 0;
    if (!CertGetEnhancedKeyUsage(cert, 0, nullptr, &size)) return false;
    std::vector<unsigned char> buffer(size);
    auto* usage = reinterpret_cast<CERT_ENHKEY_USAGE*>(buffer.data());
    if (!CertGetEnhancedKeyUsage(cert, 0, usage, &size)) return false;
    // No identifier: good for every use when the certificate names none, for no use otherwise.
    if (usage->cUsageIdentifier == 0) return static_cast<HRESULT>(GetLastError()) == CRYPT_E_NOT_FOUND;
    for (DWORD i = 0; i < usage->cUsageIdentifier; ++i)
        if (std::string_view(usage->rgpszUsageIdentifier[i]) == kServerAuth) return true;
    return false;
}

}  // namespace

std::expected<void, std::string> trust_system_roots(SSL_CTX* ctx) {
    HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
    if (!store) {
        const auto error = static_cast<int>(GetLastError());
        return std::unexpected("cannot open the ROOT certificate store: " + std::system_category().message(error));
    }
    X509_STORE* trusted = SSL_CTX_get_cert_store(ctx);
    PCCERT_CONTEXT cert = nullptr;
    while ((cert = CertEnumCertificatesInStore(store, cert)) != nullptr) {
        if (!fit_for_servers(cert)) continue;
        const unsigned char* der = cert->pbCertEncoded;
        std::unique_ptr<X509, decltype(&X509_free)> x509(d2i_X509(nullptr, &der, static_cast<long>(cert->cbCertEncoded)),
                                                         X509_free);
        // A certificate OpenSSL cannot read, or one already there, is left out.
        if (x509) (void)X509_STORE_add_cert(trusted, x509.get());
    }
    CertCloseStore(store, 0);
    // What OpenSSL noted about the certificates left out must not read as a later failure's cause.
    ERR_clear_error();
    return {};
}

bool roots_in_certificate_store() { return true; }

}  // namespace quennet::platform
