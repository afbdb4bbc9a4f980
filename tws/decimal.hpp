#pragma once

#include <string>
#include <string_view>

namespace quennet::tws {

// A quantity as the gateway sends it: decimal text ("100", "0.5"), kept exactly as received.
// An empty text, or one of the gateway's sentinels, means "unset".
struct Decimal {
    std::string text;

    Decimal() = default;
    explicit Decimal(std::string t) : text(std::move(t)) {}

    // Builds the plain text for a number ("10", "0.5"); an infinite or NaN value gives unset.
    static Decimal from_double(double value);

    // True for empty text and the sentinels 2147483647, 9223372036854775807,
    // -9223372036854775808 and 1.7976931348623157E308.
    [[nodiscard]] bool is_unset() const;
    // The numeric value; NaN when unset or not a number. Commas are ignored.
    [[nodiscard]] double value() const;

    bool operator==(const Decimal&) const = default;
};

}  // namespace quennet::tws
