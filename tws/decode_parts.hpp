#pragma once

#include "tws/field_reader.hpp"
#include "tws/messages.hpp"

// The long decoders, shared by decoder.cpp. They throw detail::MalformedMessage.
namespace quennet::tws::detail {

OpenOrder decode_open_order(FieldReader& r, int server_version);
ContractData decode_contract_data(FieldReader& r, int server_version);

}  // namespace quennet::tws::detail
