// Credential store on the Windows Credential Manager: one generic credential per entry, with
// target name "quennet:<account>", user name <account> and the secret as UTF-16 text (the form
// the system's own credential dialogs and cmdkey use), kept for this user on this machine.
#include <fmt/format.h>

#include <string>

#include "platform/credential_store.hpp"
#include "platform/windows_api.hpp"
#include "platform/windows_text.hpp"

#include <wincred.h>  // after <windows.h>

namespace quennet::platform {

using detail::narrow;
using detail::widen;

namespace {

// The largest secret the Credential Manager keeps, in bytes (CRED_MAX_CREDENTIAL_BLOB_SIZE of
// current systems; older SDK headers still give the former 512).
constexpr std::size_t max_secret_bytes = 5 * 512;

// The system's message for a Win32 error code, without the trailing line break.
std::string system_message(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = buffer != nullptr ? narrow(buffer, length) : std::string{};
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    if (text.empty()) text = fmt::format("Windows error {}", code);
    return text;
}

std::wstring target_name(std::string_view account) {
    std::string target{credential_service};
    target += ':';
    target += account;
    return widen(target);
}

// Copies of a secret are wiped before their memory goes back.
void wipe(void* data, std::size_t size) {
    if (data != nullptr && size != 0) SecureZeroMemory(data, size);
}

}  // namespace

std::expected<void, std::string> store_credential(std::string_view account, std::string_view secret) {
    std::wstring target = target_name(account);
    std::wstring user = widen(account);
    std::wstring value = widen(secret);
    const std::size_t bytes = value.size() * sizeof(wchar_t);
    if (bytes > max_secret_bytes) {
        wipe(value.data(), bytes);
        // The system's own answer would only be "The parameter is incorrect."
        return std::unexpected(fmt::format(
            "The secret for \"{}\" is too long for the Windows Credential Manager ({} bytes as UTF-16, at most {})",
            account, bytes, max_secret_bytes));
    }

    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.UserName = user.data();
    credential.CredentialBlobSize = static_cast<DWORD>(bytes);
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(value.data());
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    const BOOL ok = CredWriteW(&credential, 0);
    const DWORD code = ok ? ERROR_SUCCESS : GetLastError();
    wipe(value.data(), bytes);
    if (!ok) return std::unexpected(system_message(code));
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
    const DWORD size = found->CredentialBlobSize;
    if (size % sizeof(wchar_t) != 0) {
        wipe(found->CredentialBlob, size);
        CredFree(found);
        return std::unexpected(fmt::format(
            "The stored credential for \"{}\" is not UTF-16 text ({} bytes, an odd number)", account, size));
    }
    std::string value = narrow(reinterpret_cast<const wchar_t*>(found->CredentialBlob), size / sizeof(wchar_t));
    wipe(found->CredentialBlob, size);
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
