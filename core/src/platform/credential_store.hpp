#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quennet::platform {

// Every entry the program keeps in the operating system's credential store lives under this
// service name; the account name tells the entries apart ("username", "password").
inline constexpr std::string_view credential_service = "quennet";

// Linux and other Unix systems: the Secret Service through libsecret (attributes
// service="quennet", account=<name>). Windows: the Credential Manager (generic credential
// with target "quennet:<name>"). Failures carry the store's own error text.

// Stores `secret` for `account`, replacing any value stored earlier.
[[nodiscard]] std::expected<void, std::string> store_credential(std::string_view account,
                                                                std::string_view secret);

// Reads the secret stored for `account`. A missing entry is an error.
[[nodiscard]] std::expected<std::string, std::string> read_credential(std::string_view account);

// Removes the entry for `account`; removing a missing entry succeeds.
[[nodiscard]] std::expected<void, std::string> delete_credential(std::string_view account);

// The error text of read_credential when nothing is stored for `account`.
[[nodiscard]] std::string missing_credential_text(std::string_view account);

}  // namespace quennet::platform
