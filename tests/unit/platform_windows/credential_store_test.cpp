// The credential store on the real Windows Credential Manager: what our functions write is what
// the Windows API reads (and the other way round), by target name "quennet:<account>".

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <windows.h>
#include <wincred.h>

#include "config/config_store.hpp"
#include "platform/credential_store.hpp"
#include "support/credential_cases.hpp"
#include "scratch_dir.hpp"

namespace quennet {
namespace {

using platform::delete_credential;
using platform::read_credential;
using platform::store_credential;

// A generic credential as CredReadW returns it.
struct RawCredential {
    DWORD error = ERROR_SUCCESS;
    DWORD type = 0;
    std::wstring target;
    std::wstring user;
    std::wstring secret;  // the blob read as UTF-16
    DWORD blob_size = 0;
    DWORD persist = 0;
};

RawCredential raw_read(const std::wstring& target) {
    RawCredential raw;
    PCREDENTIALW found = nullptr;
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &found)) {
        raw.error = GetLastError();
        return raw;
    }
    raw.type = found->Type;
    raw.target = found->TargetName != nullptr ? found->TargetName : L"";
    raw.user = found->UserName != nullptr ? found->UserName : L"";
    raw.blob_size = found->CredentialBlobSize;
    raw.secret.assign(reinterpret_cast<const wchar_t*>(found->CredentialBlob), found->CredentialBlobSize / 2);
    raw.persist = found->Persist;
    CredFree(found);
    return raw;
}

// Writes a generic credential the way other programs (cmdkey, credential dialogs) do.
bool raw_write(const std::wstring& target, const std::wstring& user, const void* blob, DWORD size) {
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = const_cast<wchar_t*>(target.c_str());
    credential.UserName = const_cast<wchar_t*>(user.c_str());
    credential.CredentialBlob = static_cast<LPBYTE>(const_cast<void*>(blob));
    credential.CredentialBlobSize = size;
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    return CredWriteW(&credential, 0) != FALSE;
}

// How many credentials have exactly this target name.
int count_targets(const std::wstring& target) {
    DWORD count = 0;
    PCREDENTIALW* list = nullptr;
    if (!CredEnumerateW(target.c_str(), 0, &count, &list)) return 0;
    int matching = 0;
    for (DWORD i = 0; i < count; ++i)
        if (list[i]->TargetName != nullptr && target == list[i]->TargetName) ++matching;
    CredFree(list);
    return matching;
}

// The error of a failed read, or "<read succeeded>".
std::string read_error(std::string_view account) {
    auto read = read_credential(account);
    return read ? std::string("<read succeeded>") : read.error();
}

const char* const test_accounts[] = {"test-entry", "tëst-éntry-😀", "test-other"};

// Every case starts and ends without the test entries; "username" and "password" are put back
// as they were found.
class CredentialManager : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* account : {"username", "password"}) {
            auto value = read_credential(account);
            saved_.emplace_back(account, value ? std::optional<std::string>(*value) : std::nullopt);
        }
        clear();
    }
    void TearDown() override {
        clear();
        for (auto& [account, value] : saved_) {
            if (value) {
                EXPECT_TRUE(store_credential(account, *value).has_value());
            } else {
                EXPECT_TRUE(delete_credential(account).has_value());
            }
        }
    }
    static void clear() {
        for (const char* account : test_accounts) ASSERT_TRUE(delete_credential(account).has_value());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(CredentialManager, StoresAGenericCredentialThatTheWindowsApiReads) {
    struct Case {
        const char* account;
        const wchar_t* account_wide;
        std::string secret;
        const wchar_t* secret_wide;
    };
    const Case cases[] = {
        {"test-entry", L"test-entry", "first", L"first"},
        {"tëst-éntry-😀", L"tëst-éntry-😀", "ünïcødé €😀 \"quoted\"", L"ünïcødé €😀 \"quoted\""},
        {"test-other", L"test-other", "", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account);
        ASSERT_TRUE(store_credential(c.account, c.secret).has_value());
        const std::wstring target = std::wstring(L"quennet:") + c.account_wide;
        const RawCredential raw = raw_read(target);
        ASSERT_EQ(raw.error, static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_EQ(raw.type, static_cast<DWORD>(CRED_TYPE_GENERIC));
        EXPECT_EQ(raw.target, target);
        EXPECT_EQ(raw.user, c.account_wide);
        EXPECT_EQ(raw.secret, c.secret_wide);
        EXPECT_EQ(raw.blob_size, std::wstring(c.secret_wide).size() * 2);
        EXPECT_EQ(raw.persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
        EXPECT_EQ(read_credential(c.account).value_or("<none>"), c.secret);
    }
}

TEST_F(CredentialManager, ReplacesReadsAndDeletesByAccountName) {
    auto missing = read_credential("test-entry");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "No entry for \"test-entry\" under service \"quennet\" in the credential store");

    ASSERT_TRUE(store_credential("test-entry", "first").has_value());
    ASSERT_TRUE(store_credential("test-entry", "second, longer than the first").has_value());
    ASSERT_TRUE(store_credential("test-other", "someone else").has_value());
    EXPECT_EQ(read_credential("test-entry").value_or("<none>"), "second, longer than the first");
    EXPECT_EQ(raw_read(L"quennet:test-entry").secret, L"second, longer than the first");
    EXPECT_EQ(count_targets(L"quennet:test-entry"), 1);  // replaced, not a second credential

    ASSERT_TRUE(delete_credential("test-entry").has_value());
    EXPECT_EQ(raw_read(L"quennet:test-entry").error, static_cast<DWORD>(ERROR_NOT_FOUND));
    EXPECT_EQ(read_error("test-entry"),
              "No entry for \"test-entry\" under service \"quennet\" in the credential store");
    EXPECT_TRUE(delete_credential("test-entry").has_value());  // already gone
    EXPECT_EQ(read_credential("test-other").value_or("<none>"), "someone else");
}

// Entries another program wrote under the same target are ours to read and replace; a blob that
// cannot be UTF-16 text is refused with our own text.
TEST_F(CredentialManager, ReadsWhatOtherProgramsWroteUnderTheTarget) {
    const std::wstring secret = L"from cmdkey ✓";
    ASSERT_TRUE(raw_write(L"quennet:test-entry", L"somebody", secret.data(), static_cast<DWORD>(secret.size() * 2)));
    EXPECT_EQ(read_credential("test-entry").value_or("<none>"), "from cmdkey ✓");
    ASSERT_TRUE(store_credential("test-entry", "from quennet").has_value());
    EXPECT_EQ(raw_read(L"quennet:test-entry").user, L"test-entry");
    EXPECT_EQ(count_targets(L"quennet:test-entry"), 1);

    const char odd[] = {'a', 'b', 'c'};
    ASSERT_TRUE(raw_write(L"quennet:test-other", L"test-other", odd, sizeof odd));
    EXPECT_EQ(read_error("test-other"),
              "The stored credential for \"test-other\" is not UTF-16 text (3 bytes, an odd number)");
}

// The Credential Manager keeps at most 2560 bytes of secret; a longer one fails with a text that
// says so and leaves the entry as it was.
TEST_F(CredentialManager, SecretsUpToTheSystemLimitAreKept) {
    const std::string largest(1280, 'x');  // 2560 bytes as UTF-16
    ASSERT_TRUE(store_credential("test-entry", largest).has_value());
    EXPECT_EQ(read_credential("test-entry").value_or("<none>"), largest);

    const std::string fits = std::string(1279, 'y') + "€";  // 1280 UTF-16 units, 2560 bytes
    ASSERT_TRUE(store_credential("test-entry", fits).has_value());
    const std::string beyond = std::string(1279, 'z') + "😀";  // a surrogate pair: 2562 bytes
    auto refused = store_credential("test-entry", beyond);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              "The secret for \"test-entry\" is too long for the Windows Credential Manager (2562 bytes as UTF-16, "
              "at most 2560)");
    EXPECT_EQ(read_credential("test-entry").value_or("<none>"), fits);
}

TEST_F(CredentialManager, ReadCredentialsNamesTheEntryThatIsMissing) {
    ASSERT_TRUE(delete_credential("username").has_value());
    ASSERT_TRUE(delete_credential("password").has_value());
    testing::expect_read_credentials_names_the_missing_entry();
}

// Loading a file that holds both credentials moves them into the Credential Manager and rewrites
// the file without them, in a folder whose name is not ASCII.
TEST_F(CredentialManager, MigrationMovesTheCredentialsOutOfTheFile) {
    ASSERT_TRUE(store_credential("username", "old-user").has_value());
    ASSERT_TRUE(store_credential("password", "old-pass").has_value());
    testing::ScratchDir dir;
    const auto file = dir.write(L"cönfig.toml", R"(# a comment that goes away
[broker]
base_url = "https://dx.example"
username = "älice"
password = "pässwörd \"quoted\""
unknown_broker_key = "x"

[tui]
refresh_ms = 50
[[hotkeys]]
key = "Alt+1"
action = "limit_sell"
)");

    auto loaded = load_config(file);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
    EXPECT_EQ(loaded->broker.username, std::nullopt);
    EXPECT_EQ(loaded->broker.password, std::nullopt);
    EXPECT_EQ(raw_read(L"quennet:username").secret, L"älice");
    EXPECT_EQ(raw_read(L"quennet:password").secret, L"pässwörd \"quoted\"");
    EXPECT_EQ(testing::read_bytes(file), testing::kMigratedConfigText);
    EXPECT_EQ(testing::names_in(dir.path()), std::vector<std::wstring>{L"cönfig.toml"});

    auto again = load_config(file);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *loaded);
}

}  // namespace
}  // namespace quennet
