#include "trading/hotkey_price.hpp"

#include <cmath>

#include <fmt/format.h>

#include "trading/order_failure.hpp"

namespace quennet::trading {
namespace {

constexpr double kOnStep = 1e-9;

std::optional<double> usable(const std::optional<double>& price) {
    if (price && std::isfinite(*price) && *price > 0) return price;
    return std::nullopt;
}

// k steps of `step`, as the decimal a user reads where the step divides 1 (0.01, 0.25, 0.0001):
// 1020 / 100 is 10.2 exactly where 1020 * 0.01 is 10.200000000000001.
double from_steps(double k, double step) {
    const double per_unit = 1.0 / step;
    const double whole = std::nearbyint(per_unit);
    if (whole >= 1 && std::abs(per_unit - whole) <= kOnStep * whole) return k / whole;
    return k * step;
}

}  // namespace

std::string_view basis_name(PriceBasis basis) {
    switch (basis) {
        case PriceBasis::Ask: return "ask";
        case PriceBasis::Bid: return "bid";
        case PriceBasis::Last: return "last";
    }
    return "last";
}

double round_price(double price, bool up, std::optional<double> increment) {
    double step = 0;
    if (increment && std::isfinite(*increment) && *increment > 0) {
        step = *increment;
    } else {
        step = std::abs(price) < 1.0 ? 0.0001 : 0.01;
    }
    const double n = price / step;
    double k = std::nearbyint(n);
    if (std::abs(price - k * step) > kOnStep) k = up ? std::ceil(n) : std::floor(n);
    return from_steps(k, step);
}

std::expected<HotkeyPrice, std::string> hotkey_price(OrderAction side, std::string_view symbol, const Quote* quote,
                                                     double offset, std::optional<double> increment) {
    const bool buy = side == OrderAction::Buy;
    std::optional<double> touch;
    std::optional<double> last;
    if (quote) {
        touch = usable(buy ? quote->ask : quote->bid);
        last = usable(quote->last);
    }
    if (!touch && !last) {
        return std::unexpected(fmt::format("No quote for {}: the hotkey needs a bid, an ask or a last price", symbol));
    }
    HotkeyPrice result;
    result.basis = touch ? (buy ? PriceBasis::Ask : PriceBasis::Bid) : PriceBasis::Last;
    result.reference = touch ? *touch : *last;
    const double raw = buy ? result.reference + offset : result.reference - offset;
    result.price = round_price(raw, buy, increment);
    if (!(result.price > 0)) {
        return std::unexpected(fmt::format("No price for {} {}: the {} {} {} {} comes to {}", symbol,
                                           buy ? "BUY" : "SELL", basis_name(result.basis),
                                           number_text(result.reference), buy ? "plus" : "minus",
                                           number_text(offset), number_text(result.price)));
    }
    return result;
}

}  // namespace quennet::trading
