#pragma once

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace quennet::testing {

// A test that writes the "username" and "password" entries of the session's credential store (the
// shared entries of the program): the entries it finds are put back after it. SetUp stores the
// given username, which proves that the store works; without a store the test is skipped.
// A derived SetUp calls this one first and returns when IsSkipped().
class CredentialEntriesTest : public ::testing::Test {
protected:
    explicit CredentialEntriesTest(std::string username) : username_(std::move(username)) {}

    void SetUp() override;
    void TearDown() override;

private:
    std::string username_;
    std::vector<std::pair<std::string, std::string>> saved_;
};

}  // namespace quennet::testing
