#pragma once

// Reading records from JSON. Texts are parsed with simdjson (DOM, nesting limited to 128 levels);
// records are read from the parsed elements with strict types:
//   text          a JSON string
//   lenient text  a string as is; a number, boolean, array or object as its compact JSON text
//   float         any JSON number
//   integer       a JSON integer within the signed 64-bit range (3.5 and 3.0 are errors)
//   int32         a JSON integer within the signed 32-bit range
//   flag          true or false
//   JSON value    any value, kept as an nlohmann::json
// A missing member or one holding null is absent; unknown members are ignored; a known member
// given twice in one object is an error (a record whose schema says so reads the last one
// instead); a value of the wrong type fails the whole record.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <simdjson.h>

namespace quennet {

// Why a record could not be read: the reader's message and where it happened ("legs[0].price").
struct ReadError {
    std::string message;
    std::string path;

    // "message" or "message at path".
    [[nodiscard]] std::string text() const;

    bool operator==(const ReadError&) const = default;
};

template <class T>
using ReadResult = std::expected<T, ReadError>;
using ReadStatus = std::expected<void, ReadError>;

// Deepest nesting of arrays and objects any parsed text may have.
inline constexpr std::size_t kMaxJsonDepth = 128;

// Reads one record from a parsed element (an object).
template <class T>
[[nodiscard]] ReadResult<T> read_record(simdjson::dom::element element);

// Reads one record into `out`, which must hold a freshly constructed record (on failure it is
// left partly filled).
template <class T>
[[nodiscard]] ReadStatus read_record_into(simdjson::dom::element element, T& out);

// Parses `text` and reads one record from it.
template <class T>
[[nodiscard]] ReadResult<T> read_record_json(std::string_view text);

// Reads a list of records from a parsed array; any element that fails fails the list.
template <class T>
[[nodiscard]] ReadResult<std::vector<T>> read_list(simdjson::dom::element element);

// Parses `text` (a JSON array) and reads a list of records from it.
template <class T>
[[nodiscard]] ReadResult<std::vector<T>> read_list_json(std::string_view text);

// The element as an nlohmann value (object members in ascending name order; a member given
// twice keeps its last value).
[[nodiscard]] nlohmann::json to_json_value(simdjson::dom::element element);

// Compact JSON text of the element, members in ascending name order.
[[nodiscard]] std::string compact_json_text(simdjson::dom::element element);

// Text of a value as lenient text reads it: a string's content; a number's decimal text
// (12345 -> "12345", 1.5 -> "1.5"); true/false, arrays and objects as compact JSON text;
// null as the empty text.
[[nodiscard]] std::string value_text(simdjson::dom::element element);

// Declares the four readers of one record type as explicit specialisations; the definitions
// come from QUENNET_DEFINE_RECORD_READERS (json_reader.hpp) in the record's .cpp.
#define QUENNET_DECLARE_RECORD_READERS(T)                                        \
    template <>                                                                  \
    ReadResult<T> read_record<T>(simdjson::dom::element element);                \
    template <>                                                                  \
    ReadStatus read_record_into<T>(simdjson::dom::element element, T & out);     \
    template <>                                                                  \
    ReadResult<T> read_record_json<T>(std::string_view text);                    \
    template <>                                                                  \
    ReadResult<std::vector<T>> read_list<T>(simdjson::dom::element element);     \
    template <>                                                                  \
    ReadResult<std::vector<T>> read_list_json<T>(std::string_view text);

struct Order;
struct OrderLeg;
struct Position;
struct PositionKey;
struct Instrument;
struct AccountMetrics;

QUENNET_DECLARE_RECORD_READERS(Order)
QUENNET_DECLARE_RECORD_READERS(OrderLeg)
QUENNET_DECLARE_RECORD_READERS(Position)
QUENNET_DECLARE_RECORD_READERS(PositionKey)
QUENNET_DECLARE_RECORD_READERS(Instrument)
QUENNET_DECLARE_RECORD_READERS(AccountMetrics)

// A parse of one JSON text with a per-thread parser. The element stays valid until the next
// call of parse_json on the same thread.
[[nodiscard]] ReadResult<simdjson::dom::element> parse_json(std::string_view text);

}  // namespace quennet
