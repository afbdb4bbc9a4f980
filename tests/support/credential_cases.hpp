#pragma once

// Cases every system's credential store passes: each system's store test runs them on a store
// that holds no "username" and no "password" entry of the program.

#include <gtest/gtest.h>

#include "config/config_store.hpp"
#include "platform/credential_store.hpp"

namespace quennet::testing {

// What the migration leaves of a file with base_url, both credentials, an unknown key, refresh_ms
// and one hotkey: no credentials, no unknown keys, the defaults written out.
inline constexpr const char* kMigratedConfigText = R"([broker]
broker_type = "dxtrade"
base_url = "https://dx.example"

[account]
allow_live = false

[tui]
refresh_ms = 50

[[hotkeys]]
key = "Alt+1"
action = "limit_sell"
)";

// read_credentials names the first entry that is missing, then reads both once they are there.
inline void expect_read_credentials_names_the_missing_entry() {
    auto none = read_credentials();
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().display(),
              "config error: Failed to load username from keyring: No entry for \"username\" under service "
              "\"quennet\" in the credential store");

    ASSERT_TRUE(platform::store_credential("username", "alice").has_value());
    auto half = read_credentials();
    ASSERT_FALSE(half.has_value());
    EXPECT_EQ(half.error().display(),
              "config error: Failed to load password from keyring: No entry for \"password\" under service "
              "\"quennet\" in the credential store");

    ASSERT_TRUE(platform::store_credential("password", "s3cret").has_value());
    auto both = read_credentials();
    ASSERT_TRUE(both.has_value()) << both.error().display();
    EXPECT_EQ(both->username, "alice");
    EXPECT_EQ(both->password, "s3cret");
}

}  // namespace quennet::testing
