#pragma once

#include <cstdint>
#include <string>

#include "broker/connection.hpp"
#include "broker/symbol_match.hpp"
#include "json_writer.hpp"
#include "state/account_state.hpp"

// The JSON form of the records the commands print: snake_case keys, every field a record carries,
// absent values as null, numbers at full precision, record times as ISO-8601 UTC text, figures
// under one convention for both brokers (json_convention.hpp). Everything is written straight
// through a JsonWriter into the text that goes out.
namespace quennet::cli {

// The version of the documents' layout (schema/quennet-cli.schema.json); raised on any change
// that is not a new optional member.
inline constexpr int kSchemaVersion = 2;

// "2025-03-14T13:31:05.123Z" for milliseconds since 1970.
[[nodiscard]] std::string iso_time(std::int64_t ms);

// The members of each record's object, written into an object the caller has open (a caller may
// add members of its own after them).
void write_members(JsonWriter& json, const Account& account);
void write_members(JsonWriter& json, const AccountMetrics& metrics);
void write_members(JsonWriter& json, const Position& position);
void write_members(JsonWriter& json, const OrderLeg& leg);
// An order of `account`'s (its own account, when it names one, wins).
void write_members(JsonWriter& json, const Order& order, const std::optional<std::string>& account);
void write_members(JsonWriter& json, const Instrument& instrument);
void write_members(JsonWriter& json, const SymbolMatch& match);
// `delayed`: the broker marks the prices as delayed market data.
void write_members(JsonWriter& json, const Quote& quote, bool delayed);
void write_members(JsonWriter& json, const ReadFailure& failure);

// A record as one object.
template <class Record, class... Context>
void write_record(JsonWriter& json, const Record& record, const Context&... context) {
    json.begin_object();
    write_members(json, record, context...);
    json.end_object();
}

// The members every document starts with: "schema_version": 1, "command": name.
void document_head(JsonWriter& json, const char* command);

// The members of the four snapshot reports' documents, the head first, written into the
// document's object the caller has open.
void status_document(JsonWriter& json, const AccountState& state);
void positions_document(JsonWriter& json, const AccountState& state);
void orders_document(JsonWriter& json, const AccountState& state);
void accounts_document(JsonWriter& json, const AccountState& state);

}  // namespace quennet::cli
