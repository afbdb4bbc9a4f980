#include <gtest/gtest.h>

#include "config/config_store.hpp"
#include "platform/credential_store.hpp"
#include "support/credential_cases.hpp"
#include "support/process.hpp"

namespace quennet {
namespace {

using platform::delete_credential;
using platform::read_credential;
using platform::store_credential;

class CredentialStore : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear() {
        for (const char* account : {"username", "password", "test-entry"}) {
            ASSERT_TRUE(delete_credential(account).has_value());
        }
    }
};

TEST_F(CredentialStore, StoresReplacesReadsAndDeletesByAccountName) {
    auto missing = read_credential("test-entry");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "No entry for \"test-entry\" under service \"quennet\" in the credential store");

    ASSERT_TRUE(store_credential("test-entry", "first").has_value());
    ASSERT_TRUE(store_credential("test-entry", "ünïcødé €😀 \"quoted\"").has_value());
    ASSERT_TRUE(store_credential("username", "someone else").has_value());
    EXPECT_EQ(read_credential("test-entry").value_or("<none>"), "ünïcødé €😀 \"quoted\"");
    EXPECT_EQ(read_credential("username").value_or("<none>"), "someone else");

    ASSERT_TRUE(delete_credential("test-entry").has_value());
    EXPECT_FALSE(read_credential("test-entry").has_value());
    EXPECT_TRUE(delete_credential("test-entry").has_value());  // already gone
    EXPECT_EQ(read_credential("username").value_or("<none>"), "someone else");
}

TEST_F(CredentialStore, ReadCredentialsNamesTheEntryThatIsMissing) {
    testing::expect_read_credentials_names_the_missing_entry();
}

// The entries are the ones the desktop's own tool sees under service "quennet".
TEST_F(CredentialStore, EntriesAreSharedWithSecretTool) {
    ASSERT_TRUE(store_credential("test-entry", "from quennet").has_value());
    auto lookup = quennet::testing::run_process({"/usr/bin/secret-tool", "lookup", "service", "quennet", "account",
                                                 "test-entry"});
    ASSERT_EQ(lookup.exit_status, 0) << lookup.err;
    EXPECT_EQ(lookup.out, "from quennet");

    quennet::testing::ProcessOptions input;
    input.stdin_text = "from secret-tool";
    auto stored = quennet::testing::run_process(
        {"/usr/bin/secret-tool", "store", "--label=quennet test-entry", "service", "quennet", "account", "test-entry"},
        input);
    ASSERT_EQ(stored.exit_status, 0) << stored.err;
    EXPECT_EQ(read_credential("test-entry").value_or("<none>"), "from secret-tool");  // replaced, not a second item
    ASSERT_TRUE(delete_credential("test-entry").has_value());
    EXPECT_FALSE(read_credential("test-entry").has_value());
}

}  // namespace
}  // namespace quennet
