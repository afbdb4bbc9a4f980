#include "tws_server_messages.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace quennet::sim::tws_wire {

std::string java_double(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";
    char buf[64];
    double magnitude = std::fabs(value);
    if (magnitude >= 1e-3 && magnitude < 1e7) {
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
        std::string out(buf, end);
        if (out.find('.') == std::string::npos) out += ".0";
        return out;
    }
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, end);  // e.g. "1.2345678e+07"
    auto e = sci.find('e');
    std::string mantissa = sci.substr(0, e);
    int exponent = std::stoi(sci.substr(e + 1));
    if (mantissa.find('.') == std::string::npos) mantissa += ".0";
    return fmt::format("{}E{}", mantissa, exponent);
}

std::string java_double(const std::optional<double>& value) {
    return java_double(value.value_or(std::numeric_limits<double>::max()));
}

Payload& Payload::add(std::string_view text) {
    text_.append(text);
    text_.push_back('\0');
    return *this;
}

Payload& Payload::add(int value) { return add(std::string_view(std::to_string(value))); }
Payload& Payload::add(long long value) { return add(std::string_view(std::to_string(value))); }

std::string server_version_reply(int version, std::string_view time) {
    std::string out = std::to_string(version);
    out.push_back('\0');
    out.append(time);
    out.push_back('\0');
    return out;
}

std::string managed_accounts(const std::vector<std::string>& accounts) {
    std::string list;
    for (const auto& a : accounts) {
        if (!list.empty()) list.push_back(',');
        list += a;
    }
    return Payload(15).add(1).add(list).take();
}

std::string next_valid_id(int order_id) { return Payload(9).add(1).add(order_id).take(); }

std::string error(int version, int id, int code, std::string_view text, std::string_view advanced_json) {
    Payload p(4);
    p.add(2).add(id).add(code).add(text);
    if (version >= 166) p.add(advanced_json);
    return p.take();
}

std::string position(const TwsPosition& x) {
    return Payload(61)
        .add(3)
        .add(x.account)
        .add(x.con_id)
        .add(x.symbol)
        .add(x.sec_type)
        .add("")
        .add_double(0.0)
        .add("")
        .add("")
        .add(x.exchange)
        .add(x.currency)
        .add(x.local_symbol)
        .add(x.trading_class)
        .add(x.position)
        .add_double(x.avg_cost)
        .take();
}

std::string position_end() { return Payload(62).add(1).take(); }

std::string open_order(int version, const TwsOrder& o) {
    const std::string kMax = "1.7976931348623157E308";
    Payload p(5);
    // Order id and contract.
    p.add(o.order_id).add(o.con_id).add(o.symbol).add(o.sec_type).add("").add_double(0.0).add("?").add("");
    p.add(o.exchange).add(o.currency).add(o.local_symbol).add(o.trading_class);
    // Main order fields.
    p.add(o.action).add(o.quantity).add(o.order_type).add_double(o.lmt_price);
    p.add_double(o.aux_price.value_or(0.0)).add(o.tif).add("").add(o.account).add("").add(0).add(o.order_ref);
    p.add(o.client_id).add(static_cast<long long>(o.perm_id)).add(o.outside_rth ? 1 : 0).add(0).add("0");
    p.add("").add(fmt::format("{}.0/{}/100", o.perm_id, o.account));  // goodAfterTime, sharesAllocation
    p.add("").add("").add("");                                        // faGroup, faMethod, faPercentage
    if (version < 177) p.add("");                                     // faProfile
    p.add("").add("").add("").add("").add("").add(0).add("").add(-1).add(0);
    p.add("").add("").add("").add("").add("");  // startingPrice .. stockRangeUpper
    p.add(2147483647).add(0).add(0).add(0).add("").add(3).add(0).add(0).add("").add(o.parent_id).add(0);
    // Volatility and delta neutral ("None" keeps the 8-field block present).
    p.add("").add(0).add("None").add("");
    p.add(0).add("").add("").add("").add("?").add(0).add(0).add("");
    p.add(0).add(0);
    // Trail, basis, combos.
    p.add("").add("").add("").add("").add("").add(0).add(0).add(0);
    // Scale, hedge, clearing, algo.
    p.add(2147483647).add(2147483647).add("").add("").add(0).add("").add("IB").add(0).add(0).add("").add(0).add(0);
    // Order state.
    p.add(o.status);
    for (int i = 0; i < 9; ++i) p.add(kMax);
    p.add("").add("").add("").add("").add("");
    // Randomize, conditions, adjusted orders, tail.
    p.add(0).add(0).add(0).add("None").add(kMax).add(kMax).add(kMax).add(kMax).add(kMax).add(kMax).add(0);
    p.add("").add("").add("").add_double(0.0).add(1).add(0).add(0).add(0).add("").add("").add(0);
    p.add("").add("").add("").add("").add("");
    if (version >= 183) p.add("");   // customerAccount
    if (version >= 184) p.add(0);    // professionalCustomer
    if (version >= 185) p.add("");   // bondAccruedInterest
    return p.take();
}

std::string order_status(const TwsOrder& o) {
    std::string remaining = o.remaining.empty() ? o.quantity : o.remaining;
    return Payload(3)
        .add(o.order_id)
        .add(o.status)
        .add(o.filled)
        .add(remaining)
        .add_double(o.avg_fill_price)
        .add(static_cast<long long>(o.perm_id))
        .add(o.parent_id)
        .add_double(o.last_fill_price)
        .add(o.client_id)
        .add("")
        .add_double(0.0)
        .take();
}

std::string open_order_end() { return Payload(53).add(1).take(); }

std::string completed_order(int version, const TwsOrder& o) {
    const std::string kMax = "1.7976931348623157E308";
    Payload p(101);
    // Contract (no order id before it).
    p.add(o.con_id).add(o.symbol).add(o.sec_type).add("").add_double(0.0).add("?").add("");
    p.add(o.exchange).add(o.currency).add(o.local_symbol).add(o.trading_class);
    // Main order fields: no client id, no sharesAllocation.
    p.add(o.action).add(o.quantity).add(o.order_type).add_double(o.lmt_price).add_double(o.aux_price);
    p.add(o.tif).add("").add(o.account).add("").add(0).add(o.order_ref).add(static_cast<long long>(o.perm_id));
    p.add(o.outside_rth ? 1 : 0).add(0).add("0").add("");
    p.add("").add("").add("");     // faGroup, faMethod, faPercentage
    if (version < 177) p.add("");  // faProfile
    p.add("").add("").add("").add("").add("");  // modelCode, goodTillDate, rule80A, percentOffset, settlingFirm
    p.add(0).add("").add(-1);                    // shortSaleSlot, designatedLocation, exemptCode
    p.add("").add("").add("").add("").add("");  // startingPrice .. stockRangeUpper
    p.add(2147483647).add(0).add(0).add("").add(3).add(0);  // displaySize .. triggerMethod
    // Volatility and delta neutral ("None" keeps its 4-field block present), trail.
    p.add("").add(0).add("None").add("").add(0).add(0).add(0).add("");
    p.add(0).add(0).add("").add("");
    // Combos, scale, hedge, clearing, delta-neutral contract, algo, solicited.
    p.add("").add(0).add(0).add(0);
    p.add(2147483647).add(2147483647).add("").add("").add("").add("IB").add(0).add(0).add("").add(0);
    // Status, randomize flags, conditions, stop price and offset, cash quantity, flags.
    p.add(o.status).add(0).add(0).add(0).add(kMax).add(kMax).add(kMax).add(0).add(0);
    // autoCancelDate, filledQuantity, refFuturesConId, autoCancelParent, shareholder,
    // imbalanceOnly, routeMarketableToBbo, parentPermId.
    p.add("").add(o.filled).add(0).add(0).add("").add(0).add(0).add(0);
    p.add(o.completed_time).add(o.completed_status.empty() ? o.status : o.completed_status);
    p.add("").add("").add("").add("").add("");  // minTradeQty .. midOffsetAtHalf
    if (version >= 183) p.add("");              // customerAccount
    if (version >= 184) p.add(0);               // professionalCustomer
    return p.take();
}

std::string completed_orders_end() { return Payload(102).take(); }

std::string account_summary(int request_id, const TwsSummaryRow& row) {
    return Payload(63).add(1).add(request_id).add(row.account).add(row.tag).add(row.value).add(row.currency).take();
}

std::string account_summary_end(int request_id) { return Payload(64).add(1).add(request_id).take(); }

std::string pnl(int version, int request_id, const TwsPnl& x) {
    Payload p(94);
    p.add(request_id).add_double(x.daily);
    if (version >= 129) p.add_double(x.unrealized);
    if (version >= 135) p.add_double(x.realized);
    return p.take();
}

std::string symbol_samples(int version, int request_id, const std::vector<const TwsSymbol*>& found) {
    Payload p(79);
    p.add(request_id).add(static_cast<int>(found.size()));
    for (const TwsSymbol* s : found) {
        p.add(s->con_id).add(s->symbol).add(s->sec_type).add(s->primary_exchange).add(s->currency);
        p.add(static_cast<int>(s->derivative_sec_types.size()));
        for (const auto& d : s->derivative_sec_types) p.add(d);
        if (version >= 176) p.add(s->description).add(s->issuer_id);
    }
    return p.take();
}

std::string contract_data(int version, int request_id, const TwsContract& c) {
    Payload p(10);
    p.add(request_id).add(c.symbol).add(c.sec_type).add(c.last_trade_date_or_contract_month);
    if (version >= 182) p.add("");  // lastTradeDate
    p.add_double(c.strike).add(c.right).add(c.exchange).add(c.currency).add(c.local_symbol).add(c.market_name);
    p.add(c.trading_class).add(c.con_id).add_double(c.min_tick).add(c.multiplier).add(c.order_types);
    p.add(c.valid_exchanges).add(1).add(0).add(c.long_name).add(c.primary_exchange).add("").add(c.industry);
    p.add(c.category).add(c.subcategory).add(c.time_zone_id).add(c.trading_hours).add(c.liquid_hours);
    p.add("").add("");  // evRule, evMultiplier
    p.add(static_cast<int>(c.sec_ids.size()));
    for (const auto& [tag, value] : c.sec_ids) p.add(tag).add(value);
    p.add(1).add("").add("").add(c.market_rule_ids).add("").add(c.stock_type);
    p.add(c.min_size).add(c.size_increment).add(c.suggested_size_increment);
    if (version >= 186) p.add(0);  // ineligibility reasons
    return p.take();
}

std::string contract_data_end(int request_id) { return Payload(52).add(1).add(request_id).take(); }

std::string execution_data(int request_id, const TwsOrder& o, std::string_view exec_id) {
    // Enough of execDetails to be recognised and skipped by id.
    return Payload(11)
        .add(request_id)
        .add(o.order_id)
        .add(o.con_id)
        .add(o.symbol)
        .add(o.sec_type)
        .add(exec_id)
        .add(o.account)
        .take();
}

std::string commission_report(std::string_view exec_id, double commission) {
    const std::string unset = java_double(std::numeric_limits<double>::max());  // realizedPNL, yield
    return Payload(59).add(1).add(exec_id).add_double(commission).add("USD").add(unset).add(unset).add("").add("").take();
}

// tickPrice at version 6: price, size and the attribute mask (0: no attribute set).
std::string tick_price(int request_id, int tick_type, double price, std::string_view size) {
    return Payload(1).add(6).add(request_id).add(tick_type).add_double(price).add(size).add(0).take();
}

std::string tick_size(int request_id, int tick_type, std::string_view size) {
    return Payload(2).add(6).add(request_id).add(tick_type).add(size).take();
}

std::string market_data_type(int request_id, int type) { return Payload(58).add(1).add(request_id).add(type).take(); }

std::string tick_req_params(int request_id, double min_tick, std::string_view bbo_exchange, int permissions) {
    return Payload(81).add(request_id).add_double(min_tick).add(bbo_exchange).add(permissions).take();
}

std::string tick_snapshot_end(int request_id) { return Payload(57).add(1).add(request_id).take(); }

}  // namespace quennet::sim::tws_wire
