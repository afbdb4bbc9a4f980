#include "state/debug_form.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace quennet::debug_form {

std::string number(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    const double magnitude = std::fabs(value);
    char buf[64];
    if (magnitude != 0.0 && (magnitude < 1e-4 || magnitude >= 1e16)) {
        // Shortest digits in scientific form, then "1.5e-07" -> "1.5e-7", "1e+16" -> "1e16".
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
        std::string text(buf, end);
        const auto e = text.find('e');
        std::string mantissa = text.substr(0, e);
        std::string exponent = text.substr(e + 1);
        bool negative = false;
        std::size_t i = 0;
        if (i < exponent.size() && (exponent[i] == '+' || exponent[i] == '-')) negative = exponent[i++] == '-';
        while (i + 1 < exponent.size() && exponent[i] == '0') ++i;
        return mantissa + "e" + (negative ? "-" : "") + exponent.substr(i);
    }
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    std::string text(buf, end);
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

std::string quoted_text(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (u < 0x20 || u == 0x7f) {
                    out += fmt::format("\\u{{{:x}}}", u);
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

std::string optional(const std::optional<double>& value) {
    return value ? "Some(" + number(*value) + ")" : "None";
}

std::string optional(const std::optional<std::int64_t>& value) {
    return value ? fmt::format("Some({})", *value) : "None";
}

std::string optional(const std::optional<bool>& value) {
    return value ? fmt::format("Some({})", *value) : "None";
}

std::string optional(const std::optional<std::string>& value) {
    return value ? "Some(" + quoted_text(*value) + ")" : "None";
}

std::string list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += quoted_text(items[i]);
    }
    out += ']';
    return out;
}

std::string map(const std::unordered_map<std::string, std::string>& entries) {
    std::string out = "{";
    bool first = true;
    for (const auto& [k, v] : entries) {
        if (!first) out += ", ";
        first = false;
        out += quoted_text(k) + ": " + quoted_text(v);
    }
    out += '}';
    return out;
}

std::string map(const std::unordered_map<std::string, std::unordered_map<std::string, std::string>>& entries) {
    std::string out = "{";
    bool first = true;
    for (const auto& [k, v] : entries) {
        if (!first) out += ", ";
        first = false;
        out += quoted_text(k) + ": " + map(v);
    }
    out += '}';
    return out;
}

std::string json(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null: return "Null";
        case nlohmann::json::value_t::boolean: return fmt::format("Bool({})", value.get<bool>());
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float: return "Number(" + value.dump() + ")";
        case nlohmann::json::value_t::string: return "String(" + quoted_text(value.get_ref<const std::string&>()) + ")";
        case nlohmann::json::value_t::array: {
            std::string out = "Array [";
            bool first = true;
            for (const auto& item : value) {
                if (!first) out += ", ";
                first = false;
                out += json(item);
            }
            return out + "]";
        }
        case nlohmann::json::value_t::object: {
            std::string out = "Object {";
            bool first = true;
            for (const auto& [k, v] : value.items()) {
                if (!first) out += ", ";
                first = false;
                out += quoted_text(k) + ": " + json(v);
            }
            return out + "}";
        }
        default: return "Null";
    }
}

std::string optional(const std::optional<std::map<std::string, nlohmann::json>>& value) {
    if (!value) return "None";
    std::string out = "Some({";
    bool first = true;
    for (const auto& [k, v] : *value) {
        if (!first) out += ", ";
        first = false;
        out += quoted_text(k) + ": " + json(v);
    }
    return out + "})";
}

}  // namespace quennet::debug_form
