// The full connect, credentials read from the real credential store (run inside a private
// keyring session).
#include <gtest/gtest.h>

#include "dxtrade/connect.hpp"
#include "platform/credential_store.hpp"
#include "sim_fixture.hpp"
#include "support/credential_entries.hpp"

namespace quennet::dxtrade {
namespace {

using namespace test;

// The stored username is "trader"; the entries found before are put back afterwards.
class KeyringEntries : public quennet::testing::CredentialEntriesTest {
protected:
    KeyringEntries() : CredentialEntriesTest("trader") {}
};

TEST_F(KeyringEntries, ConnectReadsTheCredentialsFromTheStore) {
    ASSERT_TRUE(platform::store_credential("password", "s3cret-pw").has_value());
    auto sim = start();
    ASSERT_TRUE(sim);
    auto conn = connect(config_for(*sim, "1001"), fast());
    ASSERT_TRUE(conn.has_value()) << conn.error().display();
    EXPECT_EQ(conn->state.current_account->id, "1001");
    auto login = requests_to(*sim, "/api/auth/login");
    ASSERT_EQ(login.size(), 1u);
    EXPECT_EQ(login[0].body, R"({"password":"s3cret-pw","username":"trader"})");
}

TEST_F(KeyringEntries, AMissingPasswordStopsBeforeAnyRequest) {
    ASSERT_TRUE(platform::delete_credential("password").has_value());
    auto sim = start();
    ASSERT_TRUE(sim);
    auto conn = connect(config_for(*sim, "1001"), fast());
    ASSERT_FALSE(conn.has_value());
    EXPECT_EQ(conn.error().kind(), ErrorKind::Config);
    EXPECT_TRUE(conn.error().display().starts_with("config error: Failed to load password from keyring: "))
        << conn.error().display();
    EXPECT_TRUE(sim->requests().empty());
}

}  // namespace
}  // namespace quennet::dxtrade
