#include "tws/decimal.hpp"

#include <limits>

#include "tws/wire_format.hpp"

namespace quennet::tws {
namespace {

std::string cleaned(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != ',' && c != ' ' && c != '\t') out.push_back(c);
    }
    return out;
}

}  // namespace

Decimal Decimal::from_double(double value) { return Decimal(wire::format_decimal(value)); }

bool Decimal::is_unset() const {
    std::string t = cleaned(text);
    if (t.empty()) return true;
    if (t == "2147483647" || t == "9223372036854775807" || t == "-9223372036854775808") return true;
    auto v = wire::parse_double(t);
    return v && *v == wire::kUnsetDouble;
}

double Decimal::value() const {
    if (is_unset()) return std::numeric_limits<double>::quiet_NaN();
    auto v = wire::parse_double(cleaned(text));
    return v ? *v : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace quennet::tws
