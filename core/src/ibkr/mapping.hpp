#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quennet::ibkr {

// TWS order type to the model's type text: MKT, LMT, STP, "STP LMT"; any other text unchanged.
[[nodiscard]] std::string map_order_type(std::string_view tws_order_type);

// TWS time in force to the model's text: GTC, IOC, GTD; everything else is DAY.
[[nodiscard]] std::string map_time_in_force(std::string_view tws_tif);

// TWS order status to the model's status text; unknown texts are upper-cased (full Unicode).
[[nodiscard]] std::string map_order_status(std::string_view tws_status);

// The name shown for a TWS security-type code ("STK" is "Stock"; unknown codes are Other("XYZ")).
[[nodiscard]] std::string security_type_name(std::string_view sec_type);

// The hint appended to a failed gateway connection, chosen by the library's error text.
[[nodiscard]] std::string_view connect_failure_hint(std::string_view error_text);

// Order entry: the TWS action for the side text ("BUY" or "SELL" exactly), nullopt otherwise.
[[nodiscard]] std::optional<std::string> order_action(std::string_view side);

// Order entry: the TWS time in force for the model's text (GTC, IOC; everything else DAY).
[[nodiscard]] std::string placement_time_in_force(std::string_view tif);

// An order id as a 32-bit signed decimal: optional sign, then digits only, within range.
[[nodiscard]] std::optional<std::int32_t> parse_order_id(std::string_view text);

// An account-summary value as a decimal floating-point number (exponent form accepted);
// nullopt for anything else, including empty text.
[[nodiscard]] std::optional<double> parse_summary_value(std::string_view text);

}  // namespace quennet::ibkr
