// Credential store on the Windows Credential Manager: one generic credential per entry, with
// target name "quennet:<account>", user name <account> and the secret as UTF-16 text.
#include <string>

#include "platform/credential_store.hpp"
#include "platform/windows_api.hpp"
#include "platform/windows_text.hpp"

#include <wincred.h>  // after <windows.h>

namespace quennet::platform {

using detail::narrow;
using detail::widen;

namespace {

// The system's message for a Win32 error code, without the trailing line break.
std::string system_message(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = buffer != nullptr ? narrow(buffer, length) : std::string{};
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    if (text.empty()) text = "Windows error " + std::to_string(code);
    return text;
}

std::wstring target_name(std::string_view account) {
    std::string target{credential_service};
    target += ':';
    target += account;
    return widen(target);
}

}  // namespace

std::expected<void, std::string> store_credential(std::string_view account, std::string_view secret) {
    std::wstring target = target_name(account);
    std::wstring user = widen(account);
    std::wstring value = widen(secret);

    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.UserName = user.data();
    credential.CredentialBlobSize = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(value.data());
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    if (!CredWriteW(&credential, 0)) return std::unexpected(system_message(GetLastError()));
    return {};
}

std::expected<std::string, std::string> read_credential(std::string_view account) {
    std::wstring target = target_name(account);
    PCREDENTIALW found = nullptr;
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &found)) {
        const DWORD code = GetLastError();
        if (code == ERROR_NOT_FOUND) return std::unexpected(missing_credential_text(account));
        return std::unexpected(system_message(code));
    }
    std::string value;
    if (found->CredentialBlobSize % sizeof(wchar_t) != 0) {
        CredFree(found);
        return std::unexpected("The stored credential for \"" + std::string(account) + "\" is not UTF-16 text");
    }
    value = narrow(reinterpret_cast<const wchar_t*>(found->CredentialBlob),
                   found->CredentialBlobSize / sizeof(wchar_t));
    CredFree(found);
    return value;
}

std::expected<void, std::string> delete_credential(std::string_view account) {
    std::wstring target = target_name(account);
    if (!CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) {
        const DWORD code = GetLastError();
        if (code != ERROR_NOT_FOUND) return std::unexpected(system_message(code));
    }
    return {};
}

}  // namespace quennet::platform
