#include "platform/credential_store.hpp"

namespace quennet::platform {

std::string missing_credential_text(std::string_view account) {
    std::string text = "No entry for \"";
    text += account;
    text += "\" under service \"";
    text += credential_service;
    text += "\" in the credential store";
    return text;
}

}  // namespace quennet::platform
