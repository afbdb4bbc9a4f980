#pragma once

// Gateway -> client messages as the gateway writes them at a given server version: Java number
// formats ("5800.0", "1.2345678E7", "1.7976931348623157E308" for unset), empty strings, and the
// layouts of versions 176 to 187.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tws_scenario.hpp"

namespace quennet::sim::tws_wire {

// Java's Double.toString.
std::string java_double(double value);
// Unset doubles as Java's Double.MAX_VALUE.
std::string java_double(const std::optional<double>& value);

// One payload under construction: fields each followed by NUL.
class Payload {
public:
    explicit Payload(int id) { add(id); }
    Payload& add(std::string_view text);
    Payload& add(int value);
    Payload& add(long long value);
    Payload& add_double(double value) { return add(java_double(value)); }
    Payload& add_double(const std::optional<double>& value) { return add(java_double(value)); }
    std::string take() { return std::move(text_); }

private:
    std::string text_;
};

std::string server_version_reply(int version, std::string_view time);
std::string managed_accounts(const std::vector<std::string>& accounts);
std::string next_valid_id(int order_id);
std::string error(int version, int id, int code, std::string_view text, std::string_view advanced_json = {});
std::string position(const TwsPosition& p);
std::string position_end();
std::string open_order(int version, const TwsOrder& o);
std::string order_status(const TwsOrder& o);
std::string open_order_end();
// completedOrder (101) at `version`, and completedOrdersEnd (102).
std::string completed_order(int version, const TwsOrder& o);
std::string completed_orders_end();
std::string account_summary(int request_id, const TwsSummaryRow& row);
std::string account_summary_end(int request_id);
std::string pnl(int version, int request_id, const TwsPnl& p);
std::string symbol_samples(int version, int request_id, const std::vector<const TwsSymbol*>& found);
std::string contract_data(int version, int request_id, const TwsContract& c);
std::string contract_data_end(int request_id);
std::string execution_data(int request_id, const TwsOrder& o, std::string_view exec_id);
std::string commission_report(std::string_view exec_id, double commission);
std::string tick_price(int request_id, int tick_type, double price, std::string_view size);
std::string tick_size(int request_id, int tick_type, std::string_view size);
std::string market_data_type(int request_id, int type);
std::string tick_req_params(int request_id, double min_tick, std::string_view bbo_exchange, int permissions);
std::string tick_snapshot_end(int request_id);

}  // namespace quennet::sim::tws_wire
