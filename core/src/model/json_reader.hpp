#pragma once

// The table-driven record reader behind json_read.hpp. A record type T gets a specialisation of
// RecordSchema<T> listing its members (key, presence, value kind); read_record<T> then reads it
// from a JSON object, and, for schemas marked positional, also from a JSON array holding the
// members in table order.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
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
// static constexpr std::array<MemberDef<T>, N> members; and optionally
// static constexpr bool last_of_repeated = true; for a record whose object may give a member more
// than once: only the member's last occurrence is read (the earlier ones are skipped unread, as
// reading the object as a map keeps the last value), instead of failing as a duplicate.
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

QUENNET_SCALAR_KIND(LenientText, std::string, get_lenient_text)
QUENNET_SCALAR_KIND(Int32, std::int32_t, get_int32)
QUENNET_SCALAR_KIND(Flag, bool, get_flag)
#undef QUENNET_SCALAR_KIND

// Any number, as a double (integers converted as get_float converts them).
struct Float {
    template <class Out>
    static ReadStatus read(Element e, Out& out) {
        double v{};
        if (auto s = get_float(e, v); !s) return s;
        out = v;
        return {};
    }
};

// A 64-bit signed integer.
struct Integer {
    template <class Out>
    static ReadStatus read(Element e, Out& out) {
        std::int64_t v{};
        if (auto s = get_integer(e, v); !s) return s;
        out = v;
        return {};
    }
};

// A JSON string, built in place in the target (the most common kind).
struct Text {
    template <class Out>
    static ReadStatus read(Element e, Out& out) {
        std::string_view sv;
        if (e.get(sv) != simdjson::SUCCESS) return std::unexpected(type_error(e, "a string"));
        if constexpr (std::is_same_v<Out, std::optional<std::string>>) {
            out.emplace(sv.data(), sv.size());
        } else if constexpr (std::is_same_v<Out, std::string>) {
            out.assign(sv.data(), sv.size());
        } else {
            out = std::string(sv);
        }
        return {};
    }
};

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
    // Member names are short: compared in place, eight bytes at a time, rather than through a
    // library call.
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        if (x != y) return false;
    }
    for (; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// Member lookup by name through a small open-addressing table built at compile time per record
// type: a key hashes from its length and three of its bytes, and the slots hold member index + 1.
constexpr std::size_t key_hash(std::string_view k) {
    std::size_t h = k.size() * 0x9E3779B1u;
    if (!k.empty()) {
        h ^= static_cast<std::size_t>(static_cast<unsigned char>(k.front())) << 5;
        h ^= static_cast<std::size_t>(static_cast<unsigned char>(k[k.size() / 2])) << 11;
        h ^= static_cast<std::size_t>(static_cast<unsigned char>(k.back()));
    }
    return h ^ (h >> 13);
}

template <std::size_t N>
struct MemberTable {
    static constexpr std::size_t size = N * 4 < 16 ? 16 : std::bit_ceil(N * 4);
    std::array<std::uint8_t, size> slots{};
};

template <class T, std::size_t N>
constexpr MemberTable<N> make_member_table(const std::array<MemberDef<T>, N>& members) {
    MemberTable<N> table;
    for (std::size_t i = 0; i < N; ++i) {
        std::size_t slot = key_hash(members[i].key) & (table.size - 1);
        while (table.slots[slot] != 0) slot = (slot + 1) & (table.size - 1);
        table.slots[slot] = static_cast<std::uint8_t>(i + 1);
    }
    return table;
}

template <class T, std::size_t N>
constexpr int table_lookup(const std::array<MemberDef<T>, N>& members, const MemberTable<N>& table,
                           std::string_view key) {
    std::size_t slot = key_hash(key) & (table.size - 1);
    while (const std::uint8_t entry = table.slots[slot]) {
        if (members[entry - 1u].key == key) return entry - 1;
        slot = (slot + 1) & (table.size - 1);
    }
    return -1;
}

// Every member is found at its own index (checked at compile time for each record type).
template <class T, std::size_t N>
constexpr bool table_finds_all(const std::array<MemberDef<T>, N>& members, const MemberTable<N>& table) {
    for (std::size_t i = 0; i < N; ++i)
        if (table_lookup(members, table, members[i].key) != static_cast<int>(i)) return false;
    return true;
}

// Index of the member named `key`, or -1.
template <class T>
inline int find_member(std::string_view key) {
    constexpr auto& members = RecordSchema<T>::members;
    static constexpr auto table = make_member_table(members);
    static_assert(table_finds_all(members, table), "member names must be unique");
    std::size_t slot = key_hash(key) & (table.size - 1);
    while (const std::uint8_t entry = table.slots[slot]) {
        if (same_key(members[entry - 1u].key, key)) return entry - 1;
        slot = (slot + 1) & (table.size - 1);
    }
    return -1;
}

std::string struct_expectation(std::string_view name, std::size_t count);
ReadError missing_field(std::string_view key);
ReadError duplicate_field(std::string_view key);
ReadError invalid_length(std::size_t got, std::string_view expected);

// One bit per required member.
template <class T>
constexpr std::uint64_t required_members() {
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < RecordSchema<T>::members.size(); ++i) {
        if (RecordSchema<T>::members[i].presence == Presence::Required) mask |= std::uint64_t{1} << i;
    }
    return mask;
}

template <class T>
constexpr bool reads_last_of_repeated() {
    if constexpr (requires { RecordSchema<T>::last_of_repeated; }) {
        return RecordSchema<T>::last_of_repeated;
    } else {
        return false;
    }
}

template <class T>
ReadStatus missing_required(std::uint64_t seen) {
    constexpr auto& members = RecordSchema<T>::members;
    if ((seen & required_members<T>()) != required_members<T>()) {
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (members[i].presence == Presence::Required && !(seen & (std::uint64_t{1} << i))) {
                return std::unexpected(missing_field(members[i].key));
            }
        }
    }
    return {};
}

// The object form for schemas with last_of_repeated: a first pass finds each member's last
// occurrence, the second reads those.
template <class T>
ReadStatus read_last_of_each(simdjson::dom::object obj, T& out) {
    constexpr auto& members = RecordSchema<T>::members;
    std::array<std::size_t, members.size()> last_at{};  // 1-based position in the object; 0: absent
    std::size_t at = 0;
    for (auto field : obj) {
        ++at;
        if (const int idx = find_member<T>(field.key); idx >= 0) last_at[static_cast<std::size_t>(idx)] = at;
    }
    std::uint64_t seen = 0;
    at = 0;
    for (auto field : obj) {
        ++at;
        const int idx = find_member<T>(field.key);
        if (idx < 0 || last_at[static_cast<std::size_t>(idx)] != at) continue;
        seen |= std::uint64_t{1} << idx;
        const auto& m = members[static_cast<std::size_t>(idx)];
        if (m.presence == Presence::Optional && field.value.is_null()) continue;
        if (auto s = m.read(field.value, out); !s) return std::unexpected(within_key(std::move(s.error()), m.key));
    }
    return missing_required<T>(seen);
}

template <class T>
ReadStatus read_record_impl(Element e, T& out) {
    using S = RecordSchema<T>;
    constexpr auto& members = S::members;
    static_assert(members.size() <= 64, "a record reader tracks at most 64 members");
    simdjson::dom::object obj;
    if (e.get(obj) == simdjson::SUCCESS) {
        if constexpr (reads_last_of_repeated<T>()) return read_last_of_each<T>(obj, out);
        std::uint64_t seen = 0;
        for (auto field : obj) {
            const int idx = find_member<T>(field.key);
            if (idx < 0) continue;
            const std::uint64_t bit = std::uint64_t{1} << idx;
            if (seen & bit) return std::unexpected(duplicate_field(members[idx].key));
            seen |= bit;
            const auto& m = members[idx];
            if (m.presence == Presence::Optional && field.value.is_null()) continue;
            if (auto s = m.read(field.value, out); !s) return std::unexpected(within_key(std::move(s.error()), m.key));
        }
        return missing_required<T>(seen);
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

// Reads each element of a parsed array as a record T and hands it to `take`, in order, without
// a list of the records in between; fails as read_list<T> does (records taken before the failing
// element stay taken).
template <class T, class Take>
ReadStatus read_each(Element e, Take&& take) {
    simdjson::dom::array arr;
    if (e.get(arr) != simdjson::SUCCESS) return std::unexpected(type_error(e, "a sequence"));
    std::size_t i = 0;
    for (Element item : arr) {
        T record{};
        if (auto s = read_record_into<T>(item, record); !s) {
            return std::unexpected(within_index(std::move(s.error()), i));
        }
        take(std::move(record));
        ++i;
    }
    return {};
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
