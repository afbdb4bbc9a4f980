#pragma once

#include <string>
#include <vector>

#include "tws/decimal.hpp"

namespace quennet::tws {

struct TagValue {
    std::string tag;
    std::string value;

    bool operator==(const TagValue&) const = default;
};

// An instrument as the protocol describes it. Which fields are filled depends on the message.
struct Contract {
    int con_id = 0;
    std::string symbol;
    std::string sec_type;
    std::string last_trade_date_or_contract_month;
    double strike = 0.0;
    std::string right;
    std::string multiplier;
    std::string exchange;
    std::string primary_exchange;
    std::string currency;
    std::string local_symbol;
    std::string trading_class;
    bool include_expired = false;
    std::string sec_id_type;
    std::string sec_id;
    std::string description;  // only from symbol search
    std::string issuer_id;    // only from symbol search

    // A stock on the given exchange, e.g. stock("AAPL") = AAPL, STK, SMART, USD.
    static Contract stock(std::string symbol, std::string exchange = "SMART", std::string currency = "USD");

    bool operator==(const Contract&) const = default;
};

// One answer to a contract-details request.
struct ContractDetails {
    Contract contract;
    std::string market_name;
    double min_tick = 0.0;
    std::string order_types;      // comma list
    std::string valid_exchanges;  // comma list
    int price_magnifier = 0;
    int under_con_id = 0;
    std::string long_name;        // "\uXXXX" escapes decoded to UTF-8
    std::string contract_month;
    std::string industry;
    std::string category;
    std::string subcategory;
    std::string time_zone_id;
    std::vector<std::string> trading_hours;  // the ';'-separated entries, empty ones dropped
    std::vector<std::string> liquid_hours;
    std::string ev_rule;
    double ev_multiplier = 0.0;
    std::vector<TagValue> sec_id_list;
    int agg_group = 0;
    std::string under_symbol;
    std::string under_sec_type;
    std::string market_rule_ids;
    std::string real_expiration_date;
    std::string stock_type;
    Decimal min_size;
    Decimal size_increment;
    Decimal suggested_size_increment;

    bool operator==(const ContractDetails&) const = default;
};

// One answer entry of a symbol search. The contract carries con_id, symbol, sec_type,
// primary_exchange, currency, description and issuer_id.
struct ContractDescription {
    Contract contract;
    std::vector<std::string> derivative_sec_types;

    bool operator==(const ContractDescription&) const = default;
};

}  // namespace quennet::tws
