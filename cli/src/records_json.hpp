#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "broker/connection.hpp"
#include "broker/symbol_match.hpp"
#include "state/account_state.hpp"

// The JSON form of the records the commands print: snake_case keys, every field a record carries,
// absent values as null, numbers at full precision, record times as ISO-8601 UTC text.
namespace quennet::cli {

using ojson = nlohmann::ordered_json;

// The version of the documents' layout (schema/quennet-cli.schema.json); raised on any change
// that is not a new optional member.
inline constexpr int kSchemaVersion = 1;

// "2025-03-14T13:31:05.123Z" for milliseconds since 1970.
[[nodiscard]] std::string iso_time(std::int64_t ms);

[[nodiscard]] ojson to_json(const Account& account);
[[nodiscard]] ojson to_json(const AccountMetrics& metrics);
[[nodiscard]] ojson to_json(const Position& position);
[[nodiscard]] ojson to_json(const OrderLeg& leg);
[[nodiscard]] ojson to_json(const Order& order);
[[nodiscard]] ojson to_json(const Instrument& instrument);
[[nodiscard]] ojson to_json(const SymbolMatch& match);
[[nodiscard]] ojson to_json(const Quote& quote);
[[nodiscard]] ojson to_json(const ReadFailure& failure);

// The start of every document: {"schema_version": 1, "command": name}.
[[nodiscard]] ojson document_head(const char* command);

// The documents of the four snapshot reports.
[[nodiscard]] ojson status_document(const AccountState& state);
[[nodiscard]] ojson positions_document(const AccountState& state);
[[nodiscard]] ojson orders_document(const AccountState& state);
[[nodiscard]] ojson accounts_document(const AccountState& state);

}  // namespace quennet::cli
