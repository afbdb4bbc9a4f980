#pragma once

// The table-driven record reader behind json_read.hpp. A record type T gets a specialisation of
// RecordSchema<T> listing its members (key, presence, value kind); read_record<T> then reads it
// from a JSON object, and, for schemas marked positional, also from a JSON array holding the
// members in table order.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/json_read.hpp"

namespace quennet::detail {

using Element = simdjson::dom::element;

// How a member may be given.
enum class Presence : unsigned char {
    Optional,  // missing or null: absent
    Default,   // missing: the record's initial value; null: a type error (unless the kind takes null)
    Required,  // missing: an error
};

template <class T>
struct MemberDef {
    std::string_view key;
    Presence presence;
    ReadStatus (*read)(Element, T&);
};

// Specialise with: static constexpr std::string_view name; static constexpr bool positional;
// static constexpr std::array<MemberDef<T>, N> members;
template <class T>
struct RecordSchema;

// --- error texts -----------------------------------------------------------------------------

// Describes a value for error messages: `string "abc"`, `integer 5`, `floating point 3.5`, ...
std::string describe(Element e);
ReadError type_error(Element e, std::string_view expected);
ReadError value_error(Element e, std::string_view expected);
// Prefixes `segment` ("key" or "[3]") to the error's path.
ReadError&& within(ReadError&& error, std::string_view segment);
ReadError&& within_index(ReadError&& error, std::size_t index);
ReadError&& within_key(ReadError&& error, std::string_view key);

// --- value kinds -----------------------------------------------------------------------------

template <class T>
struct unwrap_optional {
    using type = T;
};
template <class T>
struct unwrap_optional<std::optional<T>> {
    using type = T;
};
template <class T>
using unwrap_optional_t = typename unwrap_optional<T>::type;

// The plain readers behind the kinds.
ReadStatus get_text(Element e, std::string& out);
ReadStatus get_lenient_text(Element e, std::string& out);
ReadStatus get_float(Element e, double& out);
ReadStatus get_integer(Element e, std::int64_t& out);
ReadStatus get_int32(Element e, std::int32_t& out);
ReadStatus get_flag(Element e, bool& out);

#define QUENNET_SCALAR_KIND(Name, Value, getter)          \
    struct Name {                                         \
        template <class Out>                              \
        static ReadStatus read(Element e, Out& out) {     \
            Value v{};                                    \
            if (auto s = getter(e, v); !s) return s;      \
            out = std::move(v);                           \
            return {};                                    \
        }                                                 \
    };

QUENNET_SCALAR_KIND(Text, std::string, get_text)
QUENNET_SCALAR_KIND(LenientText, std::string, get_lenient_text)
QUENNET_SCALAR_KIND(Float, double, get_float)
QUENNET_SCALAR_KIND(Integer, std::int64_t, get_integer)
QUENNET_SCALAR_KIND(Int32, std::int32_t, get_int32)
QUENNET_SCALAR_KIND(Flag, bool, get_flag)
#undef QUENNET_SCALAR_KIND

// Any JSON value, converted to nlohmann (null included).
struct Any {
    template <class Out>
    static ReadStatus read(Element e, Out& out) {
        out = to_json_value(e);
        return {};
    }
};

// Any JSON value, kept as the parsed element (valid as long as the parse it came from).
struct Raw {
    static ReadStatus read(Element e, Element& out) {
        out = e;
        return {};
    }
};

// Any JSON value, kept as its text form (value_text: null gives the empty text).
struct TextForm {
    template <class Out>
    static ReadStatus read(Element e, Out& out) {
        out = value_text(e);
        return {};
    }
};

// A nested record, read in place.
struct Nested {
    template <class Out>
    static ReadStatus read(Element e, Out& out) {
        using V = unwrap_optional_t<Out>;
        if constexpr (std::is_same_v<V, Out>) {
            return read_record_into<V>(e, out);
        } else {
            out.emplace();
            return read_record_into<V>(e, *out);
        }
    }
};

// A list whose elements are read with kind K (elements may not be null unless K takes null).
template <class K>
struct ListOf {
    template <class Out>
    static ReadStatus read(Element e, Out& out) {
        using List = unwrap_optional_t<Out>;
        simdjson::dom::array arr;
        if (e.get(arr) != simdjson::SUCCESS) return std::unexpected(type_error(e, "a sequence"));
        List* target;
        if constexpr (std::is_same_v<List, Out>) {
            out.clear();
            target = &out;
        } else {
            target = &out.emplace();
        }
        List& list = *target;
        list.reserve(arr.size());
        std::size_t i = 0;
        for (Element item : arr) {
            if (auto s = K::read(item, list.emplace_back()); !s) {
                return std::unexpected(within_index(std::move(s.error()), i));
            }
            ++i;
        }
        return {};
    }
};

// A map from member names to values read with kind K; a name given twice keeps its last value.
template <class K>
struct MapOf {
    template <class Out>
    static ReadStatus read(Element e, Out& out) {
        using Map = unwrap_optional_t<Out>;
        simdjson::dom::object obj;
        if (e.get(obj) != simdjson::SUCCESS) return std::unexpected(type_error(e, "a map"));
        Map map;
        for (auto field : obj) {
            typename Map::mapped_type v{};
            if (auto s = K::read(field.value, v); !s) {
                return std::unexpected(within_key(std::move(s.error()), field.key));
            }
            map.insert_or_assign(std::string(field.key), std::move(v));
        }
        out = std::move(map);
        return {};
    }
};

// --- member table construction -----------------------------------------------------------------

template <class M>
struct member_pointer;
template <class T, class V>
struct member_pointer<V T::*> {
    using owner = T;
    using value = V;
};

// One table entry: member `Ptr` read with kind `Kind` under `key`.
template <auto Ptr, class Kind>
constexpr auto member(std::string_view key, Presence presence = Presence::Optional) {
    using T = typename member_pointer<decltype(Ptr)>::owner;
    return MemberDef<T>{key, presence, [](Element e, T& rec) -> ReadStatus { return Kind::read(e, rec.*Ptr); }};
}

// --- the record reader -------------------------------------------------------------------------

inline bool same_key(std::string_view a, std::string_view b) {
    // Length, first and last byte first: nearly every mismatch stops there. Member names are
    // short, so the rest is compared in place rather than through a library call.
    const std::size_t n = a.size();
    if (n != b.size() || n == 0 || a[0] != b[0] || a[n - 1] != b[n - 1]) return false;
    for (std::size_t i = 1; i + 1 < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// Index of the member named `key`, or -1. The search starts at `from` (the member after the one
// found last: objects often list their members in the table's order) and wraps around.
template <class T, std::size_t N>
inline int find_member(const std::array<MemberDef<T>, N>& members, std::string_view key, std::size_t from = 0) {
    if (key.empty()) {
        for (std::size_t i = 0; i < N; ++i)
            if (members[i].key.empty()) return static_cast<int>(i);
        return -1;
    }
    if (from >= N) from = 0;
    for (std::size_t i = from; i < N; ++i)
        if (same_key(members[i].key, key)) return static_cast<int>(i);
    for (std::size_t i = 0; i < from; ++i)
        if (same_key(members[i].key, key)) return static_cast<int>(i);
    return -1;
}

std::string struct_expectation(std::string_view name, std::size_t count);
ReadError missing_field(std::string_view key);
ReadError duplicate_field(std::string_view key);
ReadError invalid_length(std::size_t got, std::string_view expected);

template <class T>
ReadStatus read_record_impl(Element e, T& out) {
    using S = RecordSchema<T>;
    constexpr auto& members = S::members;
    static_assert(members.size() <= 64, "a record reader tracks at most 64 members");
    simdjson::dom::object obj;
    if (e.get(obj) == simdjson::SUCCESS) {
        std::uint64_t seen = 0;
        std::size_t next = 0;
        for (auto field : obj) {
            const int idx = find_member(members, field.key, next);
            if (idx < 0) continue;
            next = static_cast<std::size_t>(idx) + 1;
            const std::uint64_t bit = std::uint64_t{1} << idx;
            if (seen & bit) return std::unexpected(duplicate_field(members[idx].key));
            seen |= bit;
            const auto& m = members[idx];
            if (m.presence == Presence::Optional && field.value.is_null()) continue;
            if (auto s = m.read(field.value, out); !s) return std::unexpected(within_key(std::move(s.error()), m.key));
        }
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (members[i].presence == Presence::Required && !(seen & (std::uint64_t{1} << i))) {
                return std::unexpected(missing_field(members[i].key));
            }
        }
        return {};
    }
    if constexpr (S::positional) {
        simdjson::dom::array arr;
        if (e.get(arr) == simdjson::SUCCESS) {
            const std::size_t count = arr.size();
            if (count > members.size()) {
                return std::unexpected(invalid_length(count, "fewer elements in array"));
            }
            std::size_t i = 0;
            for (Element item : arr) {
                const auto& m = members[i];
                if (!(m.presence == Presence::Optional && item.is_null())) {
                    if (auto s = m.read(item, out); !s) return std::unexpected(within_key(std::move(s.error()), m.key));
                }
                ++i;
            }
            for (; i < members.size(); ++i) {
                if (members[i].presence != Presence::Default) {
                    return std::unexpected(invalid_length(count, struct_expectation(S::name, members.size())));
                }
            }
            return {};
        }
    }
    return std::unexpected(type_error(e, struct_expectation(S::name, members.size())));
}

template <class T>
ReadResult<T> read_record_value(Element e) {
    ReadResult<T> out{std::in_place};
    if (auto s = read_record_impl<T>(e, *out); !s) return std::unexpected(std::move(s.error()));
    return out;
}

template <class T>
ReadResult<std::vector<T>> read_list_impl(Element e) {
    std::vector<T> list;
    if (auto s = ListOf<Nested>::read(e, list); !s) return std::unexpected(std::move(s.error()));
    return list;
}

}  // namespace quennet::detail

// Instantiates the public readers of json_read.hpp for one record type; use in a .cpp that
// defines RecordSchema<T>.
#define QUENNET_DEFINE_RECORD_READERS(T)                                                          \
    template <>                                                                                   \
    ::quennet::ReadStatus read_record_into<T>(simdjson::dom::element e, T & out) {               \
        return ::quennet::detail::read_record_impl<T>(e, out);                                   \
    }                                                                                             \
    template <>                                                                                   \
    ::quennet::ReadResult<T> read_record<T>(simdjson::dom::element e) {                          \
        return ::quennet::detail::read_record_value<T>(e);                                       \
    }                                                                                             \
    template <>                                                                                   \
    ::quennet::ReadResult<T> read_record_json<T>(std::string_view text) {                        \
        auto parsed = ::quennet::parse_json(text);                                                \
        if (!parsed) return std::unexpected(std::move(parsed.error()));                          \
        return ::quennet::detail::read_record_value<T>(*parsed);                                 \
    }                                                                                             \
    template <>                                                                                   \
    ::quennet::ReadResult<std::vector<T>> read_list<T>(simdjson::dom::element e) {               \
        return ::quennet::detail::read_list_impl<T>(e);                                          \
    }                                                                                             \
    template <>                                                                                   \
    ::quennet::ReadResult<std::vector<T>> read_list_json<T>(std::string_view text) {             \
        auto parsed = ::quennet::parse_json(text);                                                \
        if (!parsed) return std::unexpected(std::move(parsed.error()));                          \
        return ::quennet::detail::read_list_impl<T>(*parsed);                                    \
    }
