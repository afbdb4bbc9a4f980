// Credential store on the Secret Service (GNOME Keyring, KWallet, ...) through libsecret.
#include <libsecret/secret.h>

#include <memory>
#include <string>

#include "platform/credential_store.hpp"

namespace quennet::platform {

namespace {

// Items carry the attributes service="quennet" and account=<name> under the generic schema, so
// they are the same items that `secret-tool store/lookup service quennet account <name>` reaches.
const SecretSchema* schema() {
    static const SecretSchema value = {
        "org.freedesktop.Secret.Generic",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &value;
}

struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

std::string error_text(const GError* error) {
    return error != nullptr && error->message != nullptr ? std::string(error->message)
                                                         : std::string("unknown credential store error");
}

}  // namespace

std::expected<void, std::string> store_credential(std::string_view account, std::string_view secret) {
    const std::string service{credential_service};
    const std::string name{account};
    const std::string value{secret};
    const std::string label = service + " " + name;
    GError* raw = nullptr;
    const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                   value.c_str(), nullptr, &raw, "service", service.c_str(),
                                                   "account", name.c_str(), nullptr);
    ErrorPtr error{raw};
    if (!ok || error) return std::unexpected(error_text(error.get()));
    return {};
}

std::expected<std::string, std::string> read_credential(std::string_view account) {
    const std::string service{credential_service};
    const std::string name{account};
    GError* raw = nullptr;
    gchar* found = secret_password_lookup_sync(schema(), nullptr, &raw, "service", service.c_str(), "account",
                                               name.c_str(), nullptr);
    ErrorPtr error{raw};
    if (error) {
        if (found != nullptr) secret_password_free(found);
        return std::unexpected(error_text(error.get()));
    }
    // libsecret reports a missing item as a null result without an error.
    if (found == nullptr) return std::unexpected(missing_credential_text(account));
    std::string value{found};
    secret_password_free(found);
    return value;
}

std::expected<void, std::string> delete_credential(std::string_view account) {
    const std::string service{credential_service};
    const std::string name{account};
    GError* raw = nullptr;
    // The result only says whether something was removed; a missing entry is not a failure.
    secret_password_clear_sync(schema(), nullptr, &raw, "service", service.c_str(), "account", name.c_str(),
                               nullptr);
    ErrorPtr error{raw};
    if (error) return std::unexpected(error_text(error.get()));
    return {};
}

}  // namespace quennet::platform
