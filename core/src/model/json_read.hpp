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
// given twice in one object is an error; a value of the wrong type fails the whole record.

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

// Reading values in a forward pass over simdjson's On-Demand iterator, for texts read without a
// parsed tree. Each function consumes the value and gives the same result the tree functions
// above give for it, or false when it cannot: the text is not valid JSON there, the value is
// nested deeper than kOnDemandDepth, or (text, key) a string holds an escape. After false the
// document is in no state to go on with; the caller reads the text through the tree instead.
namespace on_demand {

// Deepest nesting taken on, below kMaxJsonDepth: nothing read here is too deep for the tree.
inline constexpr int kOnDemandDepth = 100;

// A string's content, as it lies in the text (valid until the text goes).
[[nodiscard]] bool text(simdjson::ondemand::value& value, std::string_view& out);
// A member's name, the same way.
[[nodiscard]] bool key(simdjson::ondemand::field& field, std::string_view& out);
// value_text of the value; `depth`: how deep the value lies.
[[nodiscard]] bool value_text(simdjson::ondemand::value& value, std::string& out, int depth);
// Walks a value of any type to its end, checking that it is valid JSON.
[[nodiscard]] bool skip(simdjson::ondemand::value& value, int depth);

}  // namespace on_demand

// A parse of one JSON text with a per-thread parser. The element stays valid until the next
// call of parse_json on the same thread.
[[nodiscard]] ReadResult<simdjson::dom::element> parse_json(std::string_view text);

}  // namespace quennet
