#include "model/json_read.hpp"

#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "model/json_reader.hpp"

namespace quennet {

using simdjson::dom::element_type;

std::string ReadError::text() const {
    if (path.empty()) return message;
    return fmt::format("{} at {}", message, path);
}

nlohmann::json to_json_value(simdjson::dom::element e) {
    switch (e.type()) {
        case element_type::ARRAY: {
            nlohmann::json arr = nlohmann::json::array();
            const simdjson::dom::array items = e.get_array().value_unsafe();
            for (simdjson::dom::element item : items) arr.push_back(to_json_value(item));
            return arr;
        }
        case element_type::OBJECT: {
            nlohmann::json obj = nlohmann::json::object();
            auto& map = obj.get_ref<nlohmann::json::object_t&>();
            const simdjson::dom::object fields = e.get_object().value_unsafe();
            for (auto field : fields) {
                map.insert_or_assign(std::string(field.key), to_json_value(field.value));
            }
            return obj;
        }
        case element_type::INT64: return e.get_int64().value_unsafe();
        case element_type::UINT64: return e.get_uint64().value_unsafe();
        case element_type::DOUBLE: return e.get_double().value_unsafe();
        case element_type::STRING: return std::string(e.get_string().value_unsafe());
        case element_type::BOOL: return e.get_bool().value_unsafe();
        case element_type::NULL_VALUE: return nullptr;
    }
    return nullptr;
}

std::string compact_json_text(simdjson::dom::element e) {
    switch (e.type()) {
        case element_type::ARRAY:
        case element_type::OBJECT:
        case element_type::STRING:
        case element_type::DOUBLE: return to_json_value(e).dump();
        case element_type::INT64: return std::to_string(e.get_int64().value_unsafe());
        case element_type::UINT64: return std::to_string(e.get_uint64().value_unsafe());
        case element_type::BOOL: return e.get_bool().value_unsafe() ? "true" : "false";
        case element_type::NULL_VALUE: return "null";
    }
    return "null";
}

std::string value_text(simdjson::dom::element e) {
    switch (e.type()) {
        case element_type::STRING: return std::string(e.get_string().value_unsafe());
        case element_type::NULL_VALUE: return {};
        default: return compact_json_text(e);
    }
}

ReadResult<simdjson::dom::element> parse_json(std::string_view text) {
    thread_local simdjson::dom::parser parser = [] {
        simdjson::dom::parser p;
        if (p.allocate(4096, kMaxJsonDepth) != simdjson::SUCCESS) {
            // Left unallocated: the first parse allocates with the default depth.
        }
        return p;
    }();
    auto result = parser.parse(text.data(), text.size(), true);
    if (result.error() != simdjson::SUCCESS) {
        return std::unexpected(ReadError{simdjson::error_message(result.error()), {}});
    }
    return result.value_unsafe();
}

namespace detail {

std::string describe(Element e) {
    switch (e.type()) {
        case element_type::STRING: return fmt::format("string {}", to_json_value(e).dump());
        case element_type::INT64: return fmt::format("integer {}", e.get_int64().value_unsafe());
        case element_type::UINT64: return fmt::format("integer {}", e.get_uint64().value_unsafe());
        case element_type::DOUBLE: return fmt::format("floating point {}", to_json_value(e).dump());
        case element_type::BOOL: return fmt::format("boolean {}", e.get_bool().value_unsafe() ? "true" : "false");
        case element_type::NULL_VALUE: return "null";
        case element_type::ARRAY: return "sequence";
        case element_type::OBJECT: return "map";
    }
    return "value";
}

ReadError type_error(Element e, std::string_view expected) {
    return ReadError{fmt::format("invalid type: {}, expected {}", describe(e), expected), {}};
}

ReadError value_error(Element e, std::string_view expected) {
    return ReadError{fmt::format("invalid value: {}, expected {}", describe(e), expected), {}};
}

ReadError&& within(ReadError&& error, std::string_view segment) {
    if (error.path.empty()) {
        error.path = segment;
    } else if (error.path.front() == '[') {
        error.path.insert(0, segment);
    } else {
        error.path.insert(0, ".");
        error.path.insert(0, segment);
    }
    return std::move(error);
}

ReadError&& within_index(ReadError&& error, std::size_t index) {
    return within(std::move(error), fmt::format("[{}]", index));
}

ReadError&& within_key(ReadError&& error, std::string_view key) { return within(std::move(error), key); }

std::string struct_expectation(std::string_view name, std::size_t count) {
    return fmt::format("struct {} with {} element{}", name, count, count == 1 ? "" : "s");
}

ReadError missing_field(std::string_view key) { return ReadError{fmt::format("missing field `{}`", key), {}}; }

ReadError duplicate_field(std::string_view key) {
    return ReadError{fmt::format("duplicate field `{}`", key), {}};
}

ReadError invalid_length(std::size_t got, std::string_view expected) {
    return ReadError{fmt::format("invalid length {}, expected {}", got, expected), {}};
}

ReadStatus get_text(Element e, std::string& out) {
    std::string_view sv;
    if (e.get(sv) != simdjson::SUCCESS) return std::unexpected(type_error(e, "a string"));
    out.assign(sv.data(), sv.size());
    return {};
}

ReadStatus get_lenient_text(Element e, std::string& out) {
    out = value_text(e);
    return {};
}

ReadStatus get_float(Element e, double& out) {
    switch (e.type()) {
        case element_type::DOUBLE: out = e.get_double().value_unsafe(); return {};
        case element_type::INT64: out = static_cast<double>(e.get_int64().value_unsafe()); return {};
        case element_type::UINT64: out = static_cast<double>(e.get_uint64().value_unsafe()); return {};
        default: return std::unexpected(type_error(e, "a number"));
    }
}

ReadStatus get_integer(Element e, std::int64_t& out) {
    switch (e.type()) {
        case element_type::INT64: out = e.get_int64().value_unsafe(); return {};
        case element_type::UINT64: return std::unexpected(value_error(e, "a 64-bit signed integer"));
        default: return std::unexpected(type_error(e, "an integer"));
    }
}

ReadStatus get_int32(Element e, std::int32_t& out) {
    switch (e.type()) {
        case element_type::INT64: {
            const std::int64_t v = e.get_int64().value_unsafe();
            if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
                return std::unexpected(value_error(e, "a 32-bit signed integer"));
            }
            out = static_cast<std::int32_t>(v);
            return {};
        }
        case element_type::UINT64: return std::unexpected(value_error(e, "a 32-bit signed integer"));
        default: return std::unexpected(type_error(e, "a 32-bit integer"));
    }
}

ReadStatus get_flag(Element e, bool& out) {
    if (e.get(out) != simdjson::SUCCESS) return std::unexpected(type_error(e, "a boolean"));
    return {};
}

}  // namespace detail

}  // namespace quennet
