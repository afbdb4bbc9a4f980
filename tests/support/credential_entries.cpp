#include "support/credential_entries.hpp"

#include "platform/credential_store.hpp"

namespace quennet::testing {

void CredentialEntriesTest::SetUp() {
    for (const char* name : {"username", "password"})
        if (auto v = platform::read_credential(name)) saved_.emplace_back(name, *v);
    if (!platform::store_credential("username", username_))
        GTEST_SKIP() << "no credential store in this session (run under scripts/with-keyring.sh)";
}

void CredentialEntriesTest::TearDown() {
    (void)platform::delete_credential("username");
    (void)platform::delete_credential("password");
    for (const auto& [name, value] : saved_) (void)platform::store_credential(name, value);
}

}  // namespace quennet::testing
