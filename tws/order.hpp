#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tws/contract.hpp"
#include "tws/decimal.hpp"

namespace quennet::tws {

struct ComboLeg {
    int con_id = 0;
    int ratio = 0;
    std::string action;
    std::string exchange;
    int open_close = 0;
    int short_sale_slot = 0;
    std::string designated_location;
    int exempt_code = -1;

    bool operator==(const ComboLeg&) const = default;
};

struct DeltaNeutralContract {
    int con_id = 0;
    double delta = 0.0;
    double price = 0.0;

    bool operator==(const DeltaNeutralContract&) const = default;
};

// One order condition. Which fields are used depends on `type`: 1 price, 3 time, 4 margin,
// 5 execution, 6 volume, 7 percent change.
struct OrderCondition {
    int type = 0;
    bool is_conjunction_and = true;  // "a" = and, "o" = or
    bool is_more = false;
    std::string value;
    int con_id = 0;
    std::string exchange;
    int trigger_method = 0;
    std::string sec_type;
    std::string symbol;

    bool operator==(const OrderCondition&) const = default;
};

// The order attributes. Sending uses the simple-order subset (see encode_place_order); an
// openOrder message fills every field it carries. Doubles held in std::optional are unset when
// empty; ints held in std::optional are unset when empty or 2147483647.
struct Order {
    // Identity (filled from openOrder; order_id is the placeOrder argument when sending).
    int order_id = 0;
    int client_id = 0;
    std::int64_t perm_id = 0;

    // Main fields.
    std::string action;  // "BUY", "SELL", "SSHORT"
    Decimal total_quantity;
    std::string order_type;  // "MKT", "LMT", ...
    std::optional<double> lmt_price;
    std::optional<double> aux_price;
    std::string tif = "DAY";
    std::string oca_group;
    std::string account;
    std::string open_close;
    int origin = 0;
    std::string order_ref;
    bool transmit = true;
    int parent_id = 0;
    bool outside_rth = false;
    bool hidden = false;
    double discretionary_amt = 0.0;
    std::string good_after_time;
    std::string good_till_date;
    std::string fa_group;
    std::string fa_method;
    std::string fa_percentage;
    std::string model_code;
    std::string rule80a;
    std::optional<double> percent_offset;
    std::string settling_firm;
    int short_sale_slot = 0;
    std::string designated_location;
    int exempt_code = -1;
    int auction_strategy = 0;
    std::optional<double> starting_price;
    std::optional<double> stock_ref_price;
    std::optional<double> delta;
    std::optional<double> stock_range_lower;
    std::optional<double> stock_range_upper;
    int display_size = 0;
    bool block_order = false;
    bool sweep_to_fill = false;
    bool all_or_none = false;
    std::optional<int> min_qty;
    int oca_type = 0;
    int trigger_method = 0;
    bool override_percentage_constraints = false;

    // Volatility and delta neutral.
    std::optional<double> volatility;
    std::optional<int> volatility_type;
    std::string delta_neutral_order_type;
    std::optional<double> delta_neutral_aux_price;
    int delta_neutral_con_id = 0;
    std::string delta_neutral_settling_firm;
    std::string delta_neutral_clearing_account;
    std::string delta_neutral_clearing_intent;
    std::string delta_neutral_open_close;
    bool delta_neutral_short_sale = false;
    int delta_neutral_short_sale_slot = 0;
    std::string delta_neutral_designated_location;
    bool continuous_update = false;
    std::optional<int> reference_price_type;

    // Trail, basis, combos.
    std::optional<double> trail_stop_price;
    std::optional<double> trailing_percent;
    std::optional<double> basis_points;
    std::optional<int> basis_points_type;
    std::string combo_legs_description;
    std::vector<ComboLeg> combo_legs;
    std::vector<std::optional<double>> order_combo_leg_prices;
    std::vector<TagValue> smart_combo_routing_params;

    // Scale, hedge, clearing, algo.
    std::optional<int> scale_init_level_size;
    std::optional<int> scale_subs_level_size;
    std::optional<double> scale_price_increment;
    std::optional<double> scale_price_adjust_value;
    std::optional<int> scale_price_adjust_interval;
    std::optional<double> scale_profit_offset;
    bool scale_auto_reset = false;
    std::optional<int> scale_init_position;
    std::optional<int> scale_init_fill_qty;
    bool scale_random_percent = false;
    std::string scale_table;
    std::string active_start_time;
    std::string active_stop_time;
    std::string hedge_type;
    std::string hedge_param;
    bool opt_out_smart_routing = false;
    std::string clearing_account;
    std::string clearing_intent;
    bool not_held = false;
    std::optional<DeltaNeutralContract> delta_neutral_contract;
    std::string algo_strategy;
    std::vector<TagValue> algo_params;
    std::string algo_id;
    bool solicited = false;
    bool what_if = false;
    bool randomize_size = false;
    bool randomize_price = false;

    // PEG BENCH.
    int reference_contract_id = 0;
    bool is_pegged_change_amount_decrease = false;
    std::optional<double> pegged_change_amount;
    std::optional<double> reference_change_amount;
    std::string reference_exchange_id;

    // Conditions.
    std::vector<OrderCondition> conditions;
    bool conditions_ignore_rth = false;
    bool conditions_cancel_order = false;

    // Adjusted orders and the tail.
    std::string adjusted_order_type;
    std::optional<double> trigger_price;
    std::optional<double> lmt_price_offset;
    std::optional<double> adjusted_stop_price;
    std::optional<double> adjusted_stop_limit_price;
    std::optional<double> adjusted_trailing_amount;
    int adjustable_trailing_unit = 0;
    std::string ext_operator;
    std::string soft_dollar_tier_name;
    std::string soft_dollar_tier_value;
    std::string soft_dollar_tier_display_name;
    std::optional<double> cash_qty;
    std::string mifid2_decision_maker;
    std::string mifid2_decision_algo;
    std::string mifid2_execution_trader;
    std::string mifid2_execution_algo;
    bool dont_use_auto_price_for_hedge = false;
    bool is_oms_container = false;
    bool discretionary_up_to_limit_price = false;
    std::optional<bool> use_price_mgmt_algo;
    std::optional<int> duration;
    std::optional<int> post_to_ats;
    bool auto_cancel_parent = false;
    std::string advanced_error_override;
    std::string manual_order_time;
    std::optional<int> min_trade_qty;
    std::optional<int> min_compete_size;
    std::optional<double> compete_against_best_offset;  // may be +infinity ("up to mid")
    std::optional<double> mid_offset_at_whole;
    std::optional<double> mid_offset_at_half;

    // A market order (stock quantities as plain numbers).
    static Order market(std::string action, double quantity);
    // A limit order.
    static Order limit(std::string action, double quantity, double limit_price);

    bool operator==(const Order&) const = default;
};

// The order-state block of openOrder. Margin figures are text; "1.7976931348623157E308" means
// "not computed".
struct OrderState {
    std::string status;
    std::string init_margin_before;
    std::string maint_margin_before;
    std::string equity_with_loan_before;
    std::string init_margin_change;
    std::string maint_margin_change;
    std::string equity_with_loan_change;
    std::string init_margin_after;
    std::string maint_margin_after;
    std::string equity_with_loan_after;
    std::optional<double> commission;
    std::optional<double> min_commission;
    std::optional<double> max_commission;
    std::string commission_currency;
    std::string warning_text;

    bool operator==(const OrderState&) const = default;
};

// An openOrder message.
struct OpenOrder {
    int order_id = 0;
    Contract contract;
    Order order;
    OrderState state;

    bool operator==(const OpenOrder&) const = default;
};

// An orderStatus message.
struct OrderStatus {
    int order_id = 0;
    std::string status;
    Decimal filled;
    Decimal remaining;
    double avg_fill_price = 0.0;
    std::int64_t perm_id = 0;
    int parent_id = 0;
    double last_fill_price = 0.0;
    int client_id = 0;
    std::string why_held;
    double mkt_cap_price = 0.0;

    bool operator==(const OrderStatus&) const = default;
};

}  // namespace quennet::tws
