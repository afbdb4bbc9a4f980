#include "tws/field_reader.hpp"

#include <limits>

#include <fmt/format.h>

#include "tws/wire_format.hpp"

namespace quennet::tws::detail {

void FieldReader::fail_field_end() const {
    if (rest_.empty()) throw MalformedMessage{fmt::format("message ends before field {}", index_)};
    throw MalformedMessage{fmt::format("field {} is not NUL-terminated", index_)};
}

void FieldReader::fail(std::string_view what, std::string_view field) const {
    std::string shown(field.substr(0, 40));
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    }
    throw MalformedMessage{fmt::format("field {} is not {}: \"{}\"", index_ - 1, what, shown)};
}

int FieldReader::int_field(std::string_view field) const {
    auto v = wire::parse_int(field);
    if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max()) fail("an integer", field);
    return static_cast<int>(*v);
}

std::int64_t FieldReader::next_int64() {
    auto field = next_view();
    if (field.empty()) return 0;
    auto v = wire::parse_int(field);
    if (!v) fail("an integer", field);
    return *v;
}

double FieldReader::next_double() {
    auto field = next_view();
    if (field.empty()) return 0.0;
    auto v = wire::parse_double(field);
    if (!v) fail("a number", field);
    return *v;
}

std::optional<double> FieldReader::next_double_opt() {
    auto field = next_view();
    if (field.empty()) return std::nullopt;
    auto v = wire::parse_double(field);
    if (!v) fail("a number", field);
    if (*v == wire::kUnsetDouble) return std::nullopt;
    return v;
}

void FieldReader::skip(int count) {
    for (int i = 0; i < count; ++i) next_view();
}

}  // namespace quennet::tws::detail
