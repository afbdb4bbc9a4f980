#pragma once

#include "tws/field_reader.hpp"
#include "tws/messages.hpp"

// The long decoders and the contract field run, shared by decoder.cpp. They throw
// detail::MalformedMessage.
namespace quennet::tws::detail {

// The fields of the contract run that a message leaves out; every message keeps the rest in
// one order: conId, symbol, secType, lastTradeDateOrContractMonth, strike, right, multiplier,
// exchange, currency, localSymbol, tradingClass.
struct ContractRun {
    bool con_id = true;
    bool multiplier = true;
    bool trading_class = true;
};

// Reads the contract run as `run` lays it out into `c`.
void read_contract_fields(FieldReader& r, Contract& c, ContractRun run = {});

OpenOrder decode_open_order(FieldReader& r, int server_version);
CompletedOrder decode_completed_order(FieldReader& r, int server_version);
ContractData decode_contract_data(FieldReader& r, int server_version);

}  // namespace quennet::tws::detail
