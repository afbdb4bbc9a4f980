#include "ibkr/mapping.hpp"

#include <array>
#include <charconv>
#include <cstdlib>
#include <string>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "ibkr/unicode_upper.hpp"

namespace quennet::ibkr {
namespace {

using Pair = std::pair<std::string_view, std::string_view>;

constexpr std::array<Pair, 4> kOrderTypes{{
    {"MKT", "MARKET"},
    {"LMT", "LIMIT"},
    {"STP", "STOP"},
    {"STP LMT", "STOP_LIMIT"},
}};

constexpr std::array<Pair, 3> kTimesInForce{{
    {"GTC", "GTC"},
    {"IOC", "IOC"},
    {"GTD", "GTD"},
}};

// Tested in this order.
constexpr std::array<Pair, 8> kStatuses{{
    {"ApiPending", "PENDING"},
    {"PendingSubmit", "PENDING"},
    {"PreSubmitted", "PENDING"},
    {"Submitted", "WORKING"},
    {"Filled", "FILLED"},
    {"Cancelled", "CANCELLED"},
    {"ApiCancelled", "CANCELLED"},
    {"Inactive", "REJECTED"},
}};

constexpr std::array<Pair, 14> kSecurityTypes{{
    {"STK", "Stock"},
    {"OPT", "Option"},
    {"FUT", "Future"},
    {"IND", "Index"},
    {"FOP", "FuturesOption"},
    {"CASH", "ForexPair"},
    {"BAG", "Spread"},
    {"WAR", "Warrant"},
    {"BOND", "Bond"},
    {"CMDTY", "Commodity"},
    {"NEWS", "News"},
    {"FUND", "MutualFund"},
    {"CRYPTO", "Crypto"},
    {"CFD", "CFD"},
}};

template <std::size_t N>
std::optional<std::string_view> look_up(const std::array<Pair, N>& table, std::string_view key) {
    for (const auto& [from, to] : table) {
        if (from == key) return to;
    }
    return std::nullopt;
}

constexpr std::string_view kRejectedHint =
    " \u2014 TWS/Gateway may have rejected the connection (duplicate client_id, or handshake failed). "
    "Check that TWS is running and API connections are enabled.";
constexpr std::string_view kNotRunningHint = " \u2014 is TWS/Gateway running and accepting API connections?";

// First match wins.
constexpr std::array<Pair, 4> kHints{{
    {"fill whole buffer", kRejectedHint},
    {"connection reset", kRejectedHint},
    {"Connection refused", kNotRunningHint},
    {"No connection", kNotRunningHint},
}};

}  // namespace

std::string map_order_type(std::string_view tws_order_type) {
    return std::string(look_up(kOrderTypes, tws_order_type).value_or(tws_order_type));
}

std::string map_time_in_force(std::string_view tws_tif) {
    return std::string(look_up(kTimesInForce, tws_tif).value_or("DAY"));
}

std::string map_order_status(std::string_view tws_status) {
    if (auto known = look_up(kStatuses, tws_status)) return std::string(*known);
    return detail::to_upper_full(tws_status);
}

std::string security_type_name(std::string_view sec_type) {
    if (auto known = look_up(kSecurityTypes, sec_type)) return std::string(*known);
    return fmt::format("Other(\"{}\")", sec_type);
}

std::string_view connect_failure_hint(std::string_view error_text) {
    for (const auto& [needle, hint] : kHints) {
        if (error_text.find(needle) != std::string_view::npos) return hint;
    }
    return {};
}

std::optional<std::string> order_action(std::string_view side) {
    if (side == "BUY" || side == "SELL") return std::string(side);
    return std::nullopt;
}

std::string placement_time_in_force(std::string_view tif) {
    if (tif == "GTC" || tif == "IOC") return std::string(tif);
    return "DAY";
}

std::optional<std::int32_t> parse_order_id(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

std::optional<double> parse_summary_value(std::string_view text) {
    // from_chars takes no leading '+'; a single one is allowed before the number.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    double value = 0.0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
    if (ptr != end) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Well formed but beyond double: overflow reads as infinity, underflow as (near) zero.
        return std::strtod(std::string(text).c_str(), nullptr);
    }
    if (ec != std::errc()) return std::nullopt;
    return value;
}

}  // namespace quennet::ibkr
