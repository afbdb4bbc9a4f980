#include <gtest/gtest.h>

#include "config/config_store.hpp"
#include "platform/credential_store.hpp"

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
    EXPECT_EQ(read_credential("test-entry"), "ünïcødé €😀 \"quoted\"");
    EXPECT_EQ(read_credential("username"), "someone else");

    ASSERT_TRUE(delete_credential("test-entry").has_value());
    EXPECT_FALSE(read_credential("test-entry").has_value());
    EXPECT_TRUE(delete_credential("test-entry").has_value());  // already gone
    EXPECT_EQ(read_credential("username"), "someone else");
}

TEST_F(CredentialStore, ReadCredentialsNamesTheEntryThatIsMissing) {
    auto none = read_credentials();
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().display(),
              "config error: Failed to load username from keyring: No entry for \"username\" under service "
              "\"quennet\" in the credential store");

    ASSERT_TRUE(store_credential("username", "alice").has_value());
    auto half = read_credentials();
    ASSERT_FALSE(half.has_value());
    EXPECT_EQ(half.error().display(),
              "config error: Failed to load password from keyring: No entry for \"password\" under service "
              "\"quennet\" in the credential store");

    ASSERT_TRUE(store_credential("password", "s3cret").has_value());
    auto both = read_credentials();
    ASSERT_TRUE(both.has_value()) << both.error().display();
    EXPECT_EQ(both->username, "alice");
    EXPECT_EQ(both->password, "s3cret");
}

}  // namespace
}  // namespace quennet
