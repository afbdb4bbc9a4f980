#include "tws/decode_parts.hpp"

#include <fmt/format.h>

#include "tws/protocol.hpp"
#include "tws/wire_format.hpp"

namespace quennet::tws::detail {
namespace {

int read_count(FieldReader& r) {
    int n = r.next_int();
    if (n < 0) throw MalformedMessage{fmt::format("field {} holds a negative count {}", r.index() - 1, n)};
    return n;
}

// Ints the gateway sends as 2147483647 (or empty) when unset.
std::optional<int> next_max_int(FieldReader& r) {
    std::string_view f = r.next_view();
    if (f.empty()) return std::nullopt;
    auto v = wire::parse_int(f);
    if (!v || *v < INT32_MIN || *v > INT32_MAX) {
        throw MalformedMessage{fmt::format("field {} is not an integer", r.index() - 1)};
    }
    if (*v == wire::kUnsetInt) return std::nullopt;
    return static_cast<int>(*v);
}

std::vector<std::string> split_hours(std::string_view text) {
    std::vector<std::string> out;
    while (!text.empty()) {
        auto semi = text.find(';');
        std::string_view item = text.substr(0, semi);
        if (!item.empty()) out.emplace_back(item);
        if (semi == std::string_view::npos) break;
        text.remove_prefix(semi + 1);
    }
    return out;
}

void read_main_fields(FieldReader& r, Order& o, int version) {
    o.action = r.next_string();
    o.total_quantity = r.next_decimal();
    o.order_type = r.next_string();
    o.lmt_price = r.next_double_opt();
    o.aux_price = r.next_double_opt();
    o.tif = r.next_string();
    o.oca_group = r.next_string();
    o.account = r.next_string();
    o.open_close = r.next_string();
    o.origin = r.next_int();
    o.order_ref = r.next_string();
    o.client_id = r.next_int();
    o.perm_id = r.next_int64();
    o.outside_rth = r.next_bool();
    o.hidden = r.next_bool();
    o.discretionary_amt = r.next_double();
    o.good_after_time = r.next_string();
    r.skip();  // deprecated sharesAllocation
    o.fa_group = r.next_string();
    o.fa_method = r.next_string();
    o.fa_percentage = r.next_string();
    if (version < protocol::kVersionNoFaProfile) r.skip();  // faProfile
    o.model_code = r.next_string();
    o.good_till_date = r.next_string();
    o.rule80a = r.next_string();
    o.percent_offset = r.next_double_opt();
    o.settling_firm = r.next_string();
    o.short_sale_slot = r.next_int();
    o.designated_location = r.next_string();
    o.exempt_code = r.next_int();
    o.auction_strategy = r.next_int();
    o.starting_price = r.next_double_opt();
    o.stock_ref_price = r.next_double_opt();
    o.delta = r.next_double_opt();
    o.stock_range_lower = r.next_double_opt();
    o.stock_range_upper = r.next_double_opt();
    o.display_size = r.next_int();
    o.block_order = r.next_bool();
    o.sweep_to_fill = r.next_bool();
    o.all_or_none = r.next_bool();
    o.min_qty = next_max_int(r);
    o.oca_type = r.next_int();
    r.skip(3);  // deprecated eTradeOnly, firmQuoteOnly, nbboPriceCap
    o.parent_id = r.next_int();
    o.trigger_method = r.next_int();
}

void read_volatility(FieldReader& r, Order& o) {
    o.volatility = r.next_double_opt();
    o.volatility_type = next_max_int(r);
    o.delta_neutral_order_type = r.next_string();
    o.delta_neutral_aux_price = r.next_double_opt();
    // Present whenever the type is non-empty, including the gateway's "None".
    if (!o.delta_neutral_order_type.empty()) {
        o.delta_neutral_con_id = r.next_int();
        o.delta_neutral_settling_firm = r.next_string();
        o.delta_neutral_clearing_account = r.next_string();
        o.delta_neutral_clearing_intent = r.next_string();
        o.delta_neutral_open_close = r.next_string();
        o.delta_neutral_short_sale = r.next_bool();
        o.delta_neutral_short_sale_slot = r.next_int();
        o.delta_neutral_designated_location = r.next_string();
    }
    o.continuous_update = r.next_bool();
    o.reference_price_type = next_max_int(r);
}

void read_trail_and_combos(FieldReader& r, Order& o) {
    o.trail_stop_price = r.next_double_opt();
    o.trailing_percent = r.next_double_opt();
    o.basis_points = r.next_double_opt();
    o.basis_points_type = next_max_int(r);
    o.combo_legs_description = r.next_string();
    int legs = read_count(r);
    for (int i = 0; i < legs; ++i) {
        ComboLeg leg;
        leg.con_id = r.next_int();
        leg.ratio = r.next_int();
        leg.action = r.next_string();
        leg.exchange = r.next_string();
        leg.open_close = r.next_int();
        leg.short_sale_slot = r.next_int();
        leg.designated_location = r.next_string();
        leg.exempt_code = r.next_int();
        o.combo_legs.push_back(std::move(leg));
    }
    int prices = read_count(r);
    for (int i = 0; i < prices; ++i) o.order_combo_leg_prices.push_back(r.next_double_opt());
    int params = read_count(r);
    for (int i = 0; i < params; ++i) {
        TagValue tv;
        tv.tag = r.next_string();
        tv.value = r.next_string();
        o.smart_combo_routing_params.push_back(std::move(tv));
    }
}

void read_scale_hedge_algo(FieldReader& r, Order& o) {
    o.scale_init_level_size = next_max_int(r);
    o.scale_subs_level_size = next_max_int(r);
    o.scale_price_increment = r.next_double_opt();
    if (o.scale_price_increment && *o.scale_price_increment > 0.0) {
        o.scale_price_adjust_value = r.next_double_opt();
        o.scale_price_adjust_interval = next_max_int(r);
        o.scale_profit_offset = r.next_double_opt();
        o.scale_auto_reset = r.next_bool();
        o.scale_init_position = next_max_int(r);
        o.scale_init_fill_qty = next_max_int(r);
        o.scale_random_percent = r.next_bool();
    }
    o.hedge_type = r.next_string();
    if (!o.hedge_type.empty()) o.hedge_param = r.next_string();
    o.opt_out_smart_routing = r.next_bool();
    o.clearing_account = r.next_string();
    o.clearing_intent = r.next_string();
    o.not_held = r.next_bool();
    if (r.next_bool()) {
        DeltaNeutralContract dn;
        dn.con_id = r.next_int();
        dn.delta = r.next_double();
        dn.price = r.next_double();
        o.delta_neutral_contract = dn;
    }
    o.algo_strategy = r.next_string();
    if (!o.algo_strategy.empty()) {
        int n = read_count(r);
        for (int i = 0; i < n; ++i) {
            TagValue tv;
            tv.tag = r.next_string();
            tv.value = r.next_string();
            o.algo_params.push_back(std::move(tv));
        }
    }
    o.solicited = r.next_bool();
    o.what_if = r.next_bool();
}

void read_order_state(FieldReader& r, OrderState& s) {
    s.status = r.next_string();
    s.init_margin_before = r.next_string();
    s.maint_margin_before = r.next_string();
    s.equity_with_loan_before = r.next_string();
    s.init_margin_change = r.next_string();
    s.maint_margin_change = r.next_string();
    s.equity_with_loan_change = r.next_string();
    s.init_margin_after = r.next_string();
    s.maint_margin_after = r.next_string();
    s.equity_with_loan_after = r.next_string();
    s.commission = r.next_double_opt();
    s.min_commission = r.next_double_opt();
    s.max_commission = r.next_double_opt();
    s.commission_currency = r.next_string();
    s.warning_text = r.next_string();
}

OrderCondition read_condition(FieldReader& r) {
    OrderCondition c;
    c.type = r.next_int();
    std::string_view conj = r.next_view();
    c.is_conjunction_and = conj != "o" && conj != "O";
    switch (c.type) {
        case 1:  // price
            c.is_more = r.next_bool();
            c.value = r.next_string();
            c.con_id = r.next_int();
            c.exchange = r.next_string();
            c.trigger_method = r.next_int();
            break;
        case 3:  // time
        case 4:  // margin
            c.is_more = r.next_bool();
            c.value = r.next_string();
            break;
        case 5:  // execution
            c.sec_type = r.next_string();
            c.exchange = r.next_string();
            c.symbol = r.next_string();
            break;
        case 6:  // volume
        case 7:  // percent change
            c.is_more = r.next_bool();
            c.value = r.next_string();
            c.con_id = r.next_int();
            c.exchange = r.next_string();
            break;
        default:
            throw MalformedMessage{fmt::format("unknown order condition type {}", c.type)};
    }
    return c;
}

void read_tail(FieldReader& r, Order& o) {
    o.randomize_size = r.next_bool();
    o.randomize_price = r.next_bool();
    if (o.order_type == "PEG BENCH" || o.order_type == "PEGBENCH") {
        o.reference_contract_id = r.next_int();
        o.is_pegged_change_amount_decrease = r.next_bool();
        o.pegged_change_amount = r.next_double_opt();
        o.reference_change_amount = r.next_double_opt();
        o.reference_exchange_id = r.next_string();
    }
    int conditions = read_count(r);
    if (conditions > 0) {
        for (int i = 0; i < conditions; ++i) o.conditions.push_back(read_condition(r));
        o.conditions_ignore_rth = r.next_bool();
        o.conditions_cancel_order = r.next_bool();
    }
    o.adjusted_order_type = r.next_string();
    o.trigger_price = r.next_double_opt();
    o.trail_stop_price = r.next_double_opt();  // sent again here; this one wins
    o.lmt_price_offset = r.next_double_opt();
    o.adjusted_stop_price = r.next_double_opt();
    o.adjusted_stop_limit_price = r.next_double_opt();
    o.adjusted_trailing_amount = r.next_double_opt();
    o.adjustable_trailing_unit = r.next_int();
    o.soft_dollar_tier_name = r.next_string();
    o.soft_dollar_tier_value = r.next_string();
    o.soft_dollar_tier_display_name = r.next_string();
    o.cash_qty = r.next_double_opt();
    o.dont_use_auto_price_for_hedge = r.next_bool();
    o.is_oms_container = r.next_bool();
    o.discretionary_up_to_limit_price = r.next_bool();
    o.use_price_mgmt_algo = r.next_bool();
    o.duration = next_max_int(r);
    o.post_to_ats = next_max_int(r);
    o.auto_cancel_parent = r.next_bool();
    o.min_trade_qty = next_max_int(r);
    o.min_compete_size = next_max_int(r);
    o.compete_against_best_offset = r.next_double_opt();
    o.mid_offset_at_whole = r.next_double_opt();
    o.mid_offset_at_half = r.next_double_opt();
}

// The completedOrder layout: the openOrder fields without the order id, the client id, the
// deprecated and open-order-only attributes, with the order state reduced to its status and
// the end of the order's life appended.
void read_completed_main_fields(FieldReader& r, Order& o, int version) {
    o.action = r.next_string();
    o.total_quantity = r.next_decimal();
    o.order_type = r.next_string();
    o.lmt_price = r.next_double_opt();
    o.aux_price = r.next_double_opt();
    o.tif = r.next_string();
    o.oca_group = r.next_string();
    o.account = r.next_string();
    o.open_close = r.next_string();
    o.origin = r.next_int();
    o.order_ref = r.next_string();
    o.perm_id = r.next_int64();
    o.outside_rth = r.next_bool();
    o.hidden = r.next_bool();
    o.discretionary_amt = r.next_double();
    o.good_after_time = r.next_string();
    o.fa_group = r.next_string();
    o.fa_method = r.next_string();
    o.fa_percentage = r.next_string();
    if (version < protocol::kVersionNoFaProfile) r.skip();  // faProfile
    o.model_code = r.next_string();
    o.good_till_date = r.next_string();
    o.rule80a = r.next_string();
    o.percent_offset = r.next_double_opt();
    o.settling_firm = r.next_string();
    o.short_sale_slot = r.next_int();
    o.designated_location = r.next_string();
    o.exempt_code = r.next_int();
    o.starting_price = r.next_double_opt();
    o.stock_ref_price = r.next_double_opt();
    o.delta = r.next_double_opt();
    o.stock_range_lower = r.next_double_opt();
    o.stock_range_upper = r.next_double_opt();
    o.display_size = r.next_int();
    o.sweep_to_fill = r.next_bool();
    o.all_or_none = r.next_bool();
    o.min_qty = next_max_int(r);
    o.oca_type = r.next_int();
    o.trigger_method = r.next_int();
    o.volatility = r.next_double_opt();
    o.volatility_type = next_max_int(r);
    o.delta_neutral_order_type = r.next_string();
    o.delta_neutral_aux_price = r.next_double_opt();
    if (!o.delta_neutral_order_type.empty()) {
        o.delta_neutral_con_id = r.next_int();
        o.delta_neutral_short_sale = r.next_bool();
        o.delta_neutral_short_sale_slot = r.next_int();
        o.delta_neutral_designated_location = r.next_string();
    }
    o.continuous_update = r.next_bool();
    o.reference_price_type = next_max_int(r);
    o.trail_stop_price = r.next_double_opt();
    o.trailing_percent = r.next_double_opt();
}

void read_completed_combos_to_solicited(FieldReader& r, Order& o) {
    o.combo_legs_description = r.next_string();
    int legs = read_count(r);
    for (int i = 0; i < legs; ++i) {
        ComboLeg leg;
        leg.con_id = r.next_int();
        leg.ratio = r.next_int();
        leg.action = r.next_string();
        leg.exchange = r.next_string();
        leg.open_close = r.next_int();
        leg.short_sale_slot = r.next_int();
        leg.designated_location = r.next_string();
        leg.exempt_code = r.next_int();
        o.combo_legs.push_back(std::move(leg));
    }
    int prices = read_count(r);
    for (int i = 0; i < prices; ++i) o.order_combo_leg_prices.push_back(r.next_double_opt());
    int params = read_count(r);
    for (int i = 0; i < params; ++i) {
        TagValue tv;
        tv.tag = r.next_string();
        tv.value = r.next_string();
        o.smart_combo_routing_params.push_back(std::move(tv));
    }
    o.scale_init_level_size = next_max_int(r);
    o.scale_subs_level_size = next_max_int(r);
    o.scale_price_increment = r.next_double_opt();
    if (o.scale_price_increment && *o.scale_price_increment > 0.0) {
        o.scale_price_adjust_value = r.next_double_opt();
        o.scale_price_adjust_interval = next_max_int(r);
        o.scale_profit_offset = r.next_double_opt();
        o.scale_auto_reset = r.next_bool();
        o.scale_init_position = next_max_int(r);
        o.scale_init_fill_qty = next_max_int(r);
        o.scale_random_percent = r.next_bool();
    }
    o.hedge_type = r.next_string();
    if (!o.hedge_type.empty()) o.hedge_param = r.next_string();
    o.clearing_account = r.next_string();
    o.clearing_intent = r.next_string();
    o.not_held = r.next_bool();
    if (r.next_bool()) {
        DeltaNeutralContract dn;
        dn.con_id = r.next_int();
        dn.delta = r.next_double();
        dn.price = r.next_double();
        o.delta_neutral_contract = dn;
    }
    o.algo_strategy = r.next_string();
    if (!o.algo_strategy.empty()) {
        int n = read_count(r);
        for (int i = 0; i < n; ++i) {
            TagValue tv;
            tv.tag = r.next_string();
            tv.value = r.next_string();
            o.algo_params.push_back(std::move(tv));
        }
    }
    o.solicited = r.next_bool();
}

}  // namespace

void read_contract_fields(FieldReader& r, Contract& c, ContractRun run) {
    if (run.con_id) c.con_id = r.next_int();
    c.symbol = r.next_string();
    c.sec_type = r.next_string();
    c.last_trade_date_or_contract_month = r.next_string();
    c.strike = r.next_double();
    c.right = r.next_string();
    if (run.multiplier) c.multiplier = r.next_string();
    c.exchange = r.next_string();
    c.currency = r.next_string();
    c.local_symbol = r.next_string();
    if (run.trading_class) c.trading_class = r.next_string();
}

OpenOrder decode_open_order(FieldReader& r, int version) {
    OpenOrder oo;
    oo.order_id = r.next_int();
    read_contract_fields(r, oo.contract);
    Order& o = oo.order;
    o.order_id = oo.order_id;
    read_main_fields(r, o, version);
    read_volatility(r, o);
    read_trail_and_combos(r, o);
    read_scale_hedge_algo(r, o);
    read_order_state(r, oo.state);
    read_tail(r, o);
    return oo;
}

CompletedOrder decode_completed_order(FieldReader& r, int version) {
    CompletedOrder out;
    read_contract_fields(r, out.contract);
    Order& o = out.order;
    read_completed_main_fields(r, o, version);
    read_completed_combos_to_solicited(r, o);
    out.status = r.next_string();
    o.randomize_size = r.next_bool();
    o.randomize_price = r.next_bool();
    if (o.order_type == "PEG BENCH" || o.order_type == "PEGBENCH") {
        o.reference_contract_id = r.next_int();
        o.is_pegged_change_amount_decrease = r.next_bool();
        o.pegged_change_amount = r.next_double_opt();
        o.reference_change_amount = r.next_double_opt();
        o.reference_exchange_id = r.next_string();
    }
    int conditions = read_count(r);
    if (conditions > 0) {
        for (int i = 0; i < conditions; ++i) o.conditions.push_back(read_condition(r));
        o.conditions_ignore_rth = r.next_bool();
        o.conditions_cancel_order = r.next_bool();
    }
    o.trail_stop_price = r.next_double_opt();
    o.lmt_price_offset = r.next_double_opt();
    o.cash_qty = r.next_double_opt();
    o.dont_use_auto_price_for_hedge = r.next_bool();
    o.is_oms_container = r.next_bool();
    out.auto_cancel_date = r.next_string();
    out.filled_quantity = r.next_decimal();
    out.ref_futures_con_id = r.next_int();
    o.auto_cancel_parent = r.next_bool();
    out.shareholder = r.next_string();
    out.imbalance_only = r.next_bool();
    out.route_marketable_to_bbo = r.next_bool();
    out.parent_perm_id = r.next_int64();
    out.completed_time = r.next_string();
    out.completed_status = r.next_string();
    o.min_trade_qty = next_max_int(r);
    o.min_compete_size = next_max_int(r);
    o.compete_against_best_offset = r.next_double_opt();
    o.mid_offset_at_whole = r.next_double_opt();
    o.mid_offset_at_half = r.next_double_opt();
    return out;
}

ContractData decode_contract_data(FieldReader& r, int /*version*/) {
    ContractData out;
    out.request_id = r.next_int();
    ContractDetails& d = out.details;
    Contract& c = d.contract;
    // conId, tradingClass and multiplier come later, among the details.
    read_contract_fields(r, c, {.con_id = false, .multiplier = false, .trading_class = false});
    d.market_name = r.next_string();
    c.trading_class = r.next_string();
    c.con_id = r.next_int();
    d.min_tick = r.next_double();
    c.multiplier = r.next_string();
    d.order_types = r.next_string();
    d.valid_exchanges = r.next_string();
    d.price_magnifier = r.next_int();
    d.under_con_id = r.next_int();
    d.long_name = wire::decode_unicode_escapes(r.next_view());
    c.primary_exchange = r.next_string();
    d.contract_month = r.next_string();
    d.industry = r.next_string();
    d.category = r.next_string();
    d.subcategory = r.next_string();
    d.time_zone_id = r.next_string();
    d.trading_hours = split_hours(r.next_view());
    d.liquid_hours = split_hours(r.next_view());
    d.ev_rule = r.next_string();
    d.ev_multiplier = r.next_double();
    int ids = read_count(r);
    for (int i = 0; i < ids; ++i) {
        TagValue tv;
        tv.tag = r.next_string();
        tv.value = r.next_string();
        d.sec_id_list.push_back(std::move(tv));
    }
    d.agg_group = r.next_int();
    d.under_symbol = r.next_string();
    d.under_sec_type = r.next_string();
    d.market_rule_ids = r.next_string();
    d.real_expiration_date = r.next_string();
    d.stock_type = r.next_string();
    d.min_size = r.next_decimal();
    d.size_increment = r.next_decimal();
    d.suggested_size_increment = r.next_decimal();
    return out;
}

}  // namespace quennet::tws::detail
