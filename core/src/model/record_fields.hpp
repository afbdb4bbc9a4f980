#pragma once

// Member lists that keep each member's pointer and value kind in its type, so that one list can
// serve both the record reader (as its RecordSchema member table) and a writer of the record.

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "model/json_reader.hpp"

namespace quennet::detail {

// Member `Ptr`, read with kind `Kind`, under the JSON name `key`.
template <auto Ptr, class Kind>
struct Field {
    static constexpr auto pointer = Ptr;
    using kind = Kind;
    std::string_view key;
    Presence presence = Presence::Optional;
};

template <auto Ptr, class Kind>
constexpr Field<Ptr, Kind> field(std::string_view key, Presence presence = Presence::Optional) {
    return {key, presence};
}

// The RecordSchema member table of a tuple of fields, in the same order.
template <class... F>
constexpr auto member_table(const std::tuple<F...>& fields) {
    return std::apply(
        [](const auto&... f) {
            return std::array{member<std::remove_cvref_t<decltype(f)>::pointer,
                                     typename std::remove_cvref_t<decltype(f)>::kind>(f.key, f.presence)...};
        },
        fields);
}

// Calls `visit(key, value)` for each field of `fields` in order, with the value of `record`'s member.
template <class Record, class... F, class Visit>
void for_each_field(const Record& record, const std::tuple<F...>& fields, Visit&& visit) {
    std::apply([&](const auto&... f) { (visit(f.key, record.*(std::remove_cvref_t<decltype(f)>::pointer)), ...); },
               fields);
}

}  // namespace quennet::detail
