// read_credential <target name> [--delete]: what the Windows Credential Manager holds under a
// generic credential's target name, read with CredReadW alone (none of the product's code), for
// the checks in this folder. Prints "user=<user name>" and "secret=<the blob as UTF-16 text>" as
// UTF-8 lines and exits 0; exits 3 when there is no such credential, 1 on any other failure.
// With --delete it removes the credential instead (exit 0 also when there was none).

#include <string>

#include <windows.h>
#include <shellapi.h>
#include <wincred.h>

namespace {

std::string utf8(const wchar_t* text, std::size_t length) {
    if (length == 0) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), size, nullptr, nullptr);
    return out;
}

// Bytes as they are: no text-mode line ending translation.
void put(DWORD stream, const std::string& text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(stream), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const bool remove = argc == 3 && std::wstring(argv[2]) == L"--delete";
    if (argv == nullptr || (argc != 2 && !remove)) {
        put(STD_ERROR_HANDLE, "usage: read_credential <target name> [--delete]\n");
        return 2;
    }
    const wchar_t* target = argv[1];
    if (remove) {
        const DWORD code = CredDeleteW(target, CRED_TYPE_GENERIC, 0) ? ERROR_SUCCESS : GetLastError();
        if (code != ERROR_SUCCESS && code != ERROR_NOT_FOUND) {
            put(STD_ERROR_HANDLE, "CredDeleteW failed: error " + std::to_string(code) + "\n");
            return 1;
        }
        return 0;
    }
    PCREDENTIALW found = nullptr;
    if (!CredReadW(target, CRED_TYPE_GENERIC, 0, &found)) {
        const DWORD code = GetLastError();
        if (code == ERROR_NOT_FOUND) {
            put(STD_ERROR_HANDLE, "no credential " + utf8(target, wcslen(target)) + "\n");
            return 3;
        }
        put(STD_ERROR_HANDLE, "CredReadW failed: error " + std::to_string(code) + "\n");
        return 1;
    }
    const wchar_t* user = found->UserName != nullptr ? found->UserName : L"";
    put(STD_OUTPUT_HANDLE, "user=" + utf8(user, wcslen(user)) + "\n");
    put(STD_OUTPUT_HANDLE, "secret=" +
                               utf8(reinterpret_cast<const wchar_t*>(found->CredentialBlob),
                                    found->CredentialBlobSize / sizeof(wchar_t)) +
                               "\n");
    CredFree(found);
    return 0;
}
