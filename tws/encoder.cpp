#include "tws/encoder.hpp"

#include <cmath>

#include <fmt/format.h>

#include "tws/frame_reader.hpp"
#include "tws/message_builder.hpp"
#include "tws/protocol.hpp"

namespace quennet::tws {
namespace {

using detail::MessageBuilder;
using protocol::Out;

MessageBuilder start(Out id) { return MessageBuilder(static_cast<int>(id)); }

Result<std::string> checked(MessageBuilder& b, std::string_view what) {
    if (b.bad_field() >= 0) {
        return make_error(ErrorKind::InvalidArgument,
                          fmt::format("{}: field {} holds characters the gateway does not accept", what, b.bad_field()));
    }
    return b.take();
}

Status check_version(int server_version, std::string_view what) {
    if (server_version < protocol::kMinSupportedServerVersion || server_version > protocol::kClientMaxVersion) {
        return make_error(ErrorKind::InvalidArgument,
                          fmt::format("{}: server version {} is not supported", what, server_version));
    }
    return {};
}

// The order attributes whose wire layout this encoder does not write.
Status check_simple_order(const Contract& contract, const Order& o) {
    auto refuse = [](std::string_view attribute) {
        return make_error(ErrorKind::InvalidArgument,
                          fmt::format("placeOrder: order attribute '{}' is not supported by this client", attribute));
    };
    if (contract.sec_type == "BAG" || !o.combo_legs.empty() || !o.order_combo_leg_prices.empty() ||
        !o.smart_combo_routing_params.empty()) {
        return refuse("combo legs");
    }
    if (!o.delta_neutral_order_type.empty()) return refuse("deltaNeutralOrderType");
    if (o.scale_price_increment && *o.scale_price_increment > 0) return refuse("scalePriceIncrement");
    if (!o.hedge_type.empty()) return refuse("hedgeType");
    if (o.delta_neutral_contract) return refuse("deltaNeutralContract");
    if (!o.algo_strategy.empty()) return refuse("algoStrategy");
    if (!o.conditions.empty()) return refuse("conditions");
    if (o.order_type == "PEG BENCH" || o.order_type == "PEGBENCH" || o.order_type == "PEG BEST" ||
        o.order_type == "PEGBEST" || o.order_type == "PEG MID" || o.order_type == "PEGMID") {
        return refuse("orderType " + o.order_type);
    }
    if (contract.exchange == "IBKRATS") return refuse("exchange IBKRATS");
    if (o.action.empty()) return refuse("empty action");
    if (o.order_type.empty()) return refuse("empty orderType");
    double qty = o.total_quantity.value();
    if (!std::isfinite(qty) || qty <= 0) return refuse(fmt::format("totalQuantity '{}'", o.total_quantity.text));
    if (o.order_type == "LMT" && !o.lmt_price) return refuse("LMT order without lmtPrice");
    if (o.lmt_price && !std::isfinite(*o.lmt_price)) return refuse("lmtPrice");
    if (o.aux_price && !std::isfinite(*o.aux_price)) return refuse("auxPrice");
    return {};
}

}  // namespace

std::string encode_handshake() {
    std::string version = fmt::format("v{}..{}", protocol::kClientMinVersion, protocol::kClientMaxVersion);
    std::string out("API\0", 4);
    out += frame(version);
    return out;
}

std::string encode_start_api(int client_id, std::string_view optional_capabilities) {
    return start(Out::StartApi).add(2).add(client_id).add(optional_capabilities).take();
}

std::string encode_req_managed_accounts() { return start(Out::ReqManagedAccts).add(1).take(); }
std::string encode_req_ids(int num_ids) { return start(Out::ReqIds).add(1).add(num_ids).take(); }
std::string encode_req_current_time() { return start(Out::ReqCurrentTime).add(1).take(); }
std::string encode_req_positions() { return start(Out::ReqPositions).add(1).take(); }
std::string encode_cancel_positions() { return start(Out::CancelPositions).add(1).take(); }
std::string encode_req_all_open_orders() { return start(Out::ReqAllOpenOrders).add(1).take(); }
// No version field: the id and the flag only.
std::string encode_req_completed_orders(bool api_only) { return start(Out::ReqCompletedOrders).add_bool(api_only).take(); }

Result<std::string> encode_req_account_summary(int request_id, std::string_view group, std::string_view tags) {
    auto b = start(Out::ReqAccountSummary);
    b.add(1).add(request_id).add(group).add(tags);
    return checked(b, "reqAccountSummary");
}

std::string encode_cancel_account_summary(int request_id) {
    return start(Out::CancelAccountSummary).add(1).add(request_id).take();
}

Result<std::string> encode_req_pnl(int request_id, std::string_view account, std::string_view model_code) {
    auto b = start(Out::ReqPnl);
    b.add(request_id).add(account).add(model_code);
    return checked(b, "reqPnL");
}

std::string encode_cancel_pnl(int request_id) { return start(Out::CancelPnl).add(request_id).take(); }

Result<std::string> encode_req_matching_symbols(int request_id, std::string_view pattern) {
    auto b = start(Out::ReqMatchingSymbols);
    b.add(request_id).add(pattern);
    return checked(b, "reqMatchingSymbols");
}

Result<std::string> encode_req_contract_data(int server_version, int request_id, const Contract& c) {
    if (auto ok = check_version(server_version, "reqContractData"); !ok) return std::unexpected(ok.error());
    auto b = start(Out::ReqContractData);
    b.add(8).add(request_id).add(c.con_id).add(c.symbol).add(c.sec_type).add(c.last_trade_date_or_contract_month);
    b.add_double(c.strike).add(c.right).add(c.multiplier).add(c.exchange).add(c.primary_exchange).add(c.currency);
    b.add(c.local_symbol).add(c.trading_class).add_bool(c.include_expired).add(c.sec_id_type).add(c.sec_id);
    b.add(c.issuer_id);
    return checked(b, "reqContractData");
}

Result<std::string> encode_req_mkt_data(int request_id, const Contract& c, std::string_view generic_ticks,
                                        bool snapshot) {
    if (c.sec_type == "BAG") {
        return make_error(ErrorKind::InvalidArgument, "reqMktData: combo contracts (BAG) are not supported by this client");
    }
    auto b = start(Out::ReqMktData);
    b.add(11).add(request_id);
    b.add(c.con_id).add(c.symbol).add(c.sec_type).add(c.last_trade_date_or_contract_month).add_double(c.strike);
    b.add(c.right).add(c.multiplier).add(c.exchange).add(c.primary_exchange).add(c.currency).add(c.local_symbol);
    b.add(c.trading_class);
    b.add_bool(false);  // no delta-neutral contract
    b.add(generic_ticks).add_bool(snapshot);
    b.add_bool(false);  // regulatory snapshot
    b.add("");          // mktDataOptions
    return checked(b, "reqMktData");
}

std::string encode_cancel_mkt_data(int request_id) { return start(Out::CancelMktData).add(2).add(request_id).take(); }

std::string encode_req_market_data_type(int market_data_type) {
    return start(Out::ReqMarketDataType).add(1).add(market_data_type).take();
}

Result<std::string> encode_place_order(int server_version, int order_id, const Contract& c, const Order& o) {
    if (auto ok = check_version(server_version, "placeOrder"); !ok) return std::unexpected(ok.error());
    if (auto ok = check_simple_order(c, o); !ok) return std::unexpected(ok.error());
    auto b = start(Out::PlaceOrder);
    b.add(order_id);
    // Contract.
    b.add(c.con_id).add(c.symbol).add(c.sec_type).add(c.last_trade_date_or_contract_month).add_double(c.strike);
    b.add(c.right).add(c.multiplier).add(c.exchange).add(c.primary_exchange).add(c.currency).add(c.local_symbol);
    b.add(c.trading_class).add(c.sec_id_type).add(c.sec_id);
    // Main order fields.
    b.add(o.action).add(o.total_quantity.text).add(o.order_type).add_optional(o.lmt_price).add_optional(o.aux_price);
    b.add(o.tif).add(o.oca_group).add(o.account).add(o.open_close).add(o.origin).add(o.order_ref);
    b.add_bool(o.transmit).add(o.parent_id).add_bool(o.block_order).add_bool(o.sweep_to_fill).add(o.display_size);
    b.add(o.trigger_method).add_bool(o.outside_rth).add_bool(o.hidden);
    b.add("");  // deprecated sharesAllocation
    b.add_compact(o.discretionary_amt).add(o.good_after_time).add(o.good_till_date);
    b.add(o.fa_group).add(o.fa_method).add(o.fa_percentage);
    if (server_version < protocol::kVersionNoFaProfile) b.add("");  // faProfile
    b.add(o.model_code).add(o.short_sale_slot).add(o.designated_location).add(o.exempt_code).add(o.oca_type);
    b.add(o.rule80a).add(o.settling_firm).add_bool(o.all_or_none).add_optional(o.min_qty);
    b.add_optional(o.percent_offset);
    b.add_bool(false).add_bool(false).add("");  // deprecated eTradeOnly, firmQuoteOnly, nbboPriceCap
    b.add(o.auction_strategy).add_optional(o.starting_price).add_optional(o.stock_ref_price).add_optional(o.delta);
    b.add_optional(o.stock_range_lower).add_optional(o.stock_range_upper);
    b.add_bool(o.override_percentage_constraints);
    // Volatility, trail, scale, hedge, clearing, algo.
    b.add_optional(o.volatility).add_optional(o.volatility_type).add(o.delta_neutral_order_type);
    b.add_optional(o.delta_neutral_aux_price).add_bool(o.continuous_update).add_optional(o.reference_price_type);
    b.add_optional(o.trail_stop_price).add_optional(o.trailing_percent);
    b.add_optional(o.scale_init_level_size).add_optional(o.scale_subs_level_size);
    b.add_optional(o.scale_price_increment);
    b.add(o.scale_table).add(o.active_start_time).add(o.active_stop_time);
    b.add(o.hedge_type).add_bool(o.opt_out_smart_routing).add(o.clearing_account).add(o.clearing_intent);
    b.add_bool(o.not_held).add_bool(false);  // no delta-neutral contract
    b.add(o.algo_strategy).add(o.algo_id).add_bool(o.what_if);
    b.add("");  // orderMiscOptions
    b.add_bool(o.solicited).add_bool(o.randomize_size).add_bool(o.randomize_price);
    b.add(0);  // conditions
    // Adjusted orders and the tail.
    b.add(o.adjusted_order_type).add_max(o.trigger_price).add_max(o.lmt_price_offset).add_max(o.adjusted_stop_price);
    b.add_max(o.adjusted_stop_limit_price).add_max(o.adjusted_trailing_amount).add(o.adjustable_trailing_unit);
    b.add(o.ext_operator).add(o.soft_dollar_tier_name).add(o.soft_dollar_tier_value).add_max(o.cash_qty);
    b.add(o.mifid2_decision_maker).add(o.mifid2_decision_algo).add(o.mifid2_execution_trader);
    b.add(o.mifid2_execution_algo);
    b.add_bool(o.dont_use_auto_price_for_hedge).add_bool(o.is_oms_container);
    b.add_bool(o.discretionary_up_to_limit_price).add_optional(o.use_price_mgmt_algo);
    b.add_max(o.duration).add_max(o.post_to_ats).add_bool(o.auto_cancel_parent);
    b.add(o.advanced_error_override).add(o.manual_order_time);
    return checked(b, "placeOrder");
}

Result<std::string> encode_cancel_order(int server_version, int order_id, std::string_view manual_order_cancel_time) {
    if (auto ok = check_version(server_version, "cancelOrder"); !ok) return std::unexpected(ok.error());
    auto b = start(Out::CancelOrder);
    b.add(1).add(order_id).add(manual_order_cancel_time);
    return checked(b, "cancelOrder");
}

}  // namespace quennet::tws
