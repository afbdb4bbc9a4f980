#include "tws/decimal.hpp"

#include <limits>
#include <string>
#include <string_view>

#include "tws/wire_format.hpp"

namespace quennet::tws {
namespace {

// The text without grouping commas and blanks; `storage` holds it when anything was removed.
std::string_view cleaned(std::string_view text, std::string& storage) {
    if (text.find_first_of(", \t") == std::string_view::npos) return text;
    storage.reserve(text.size());
    for (char c : text) {
        if (c != ',' && c != ' ' && c != '\t') storage.push_back(c);
    }
    return storage;
}

bool is_unset_int_text(std::string_view t) {
    return t == "2147483647" || t == "9223372036854775807" || t == "-9223372036854775808";
}

}  // namespace

Decimal Decimal::from_double(double value) { return Decimal(wire::format_decimal(value)); }

bool Decimal::is_unset() const {
    std::string storage;
    std::string_view t = cleaned(text, storage);
    if (t.empty() || is_unset_int_text(t)) return true;
    auto v = wire::parse_double(t);
    return v && *v == wire::kUnsetDouble;
}

double Decimal::value() const {
    std::string storage;
    std::string_view t = cleaned(text, storage);
    if (t.empty() || is_unset_int_text(t)) return std::numeric_limits<double>::quiet_NaN();
    auto v = wire::parse_double(t);
    if (!v || *v == wire::kUnsetDouble) return std::numeric_limits<double>::quiet_NaN();
    return *v;
}

}  // namespace quennet::tws
