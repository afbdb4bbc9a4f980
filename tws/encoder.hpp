#pragma once

#include <string>
#include <string_view>

#include "tws/contract.hpp"
#include "tws/error.hpp"
#include "tws/order.hpp"

// Request encoders. Each returns one payload (NUL-terminated fields, no length prefix; put it in
// a frame with frame()). Encoders that take caller text refuse characters the gateway refuses
// (InvalidArgument) and send nothing.
namespace quennet::tws {

// The bytes that open a connection: "API\0", then the framed version range "v100..178".
std::string encode_handshake();

std::string encode_start_api(int client_id, std::string_view optional_capabilities = {});
std::string encode_req_managed_accounts();
std::string encode_req_ids(int num_ids = 1);
std::string encode_req_current_time();
std::string encode_req_positions();
std::string encode_cancel_positions();
std::string encode_req_all_open_orders();
// reqCompletedOrders: `api_only` leaves out the orders entered in TWS itself.
std::string encode_req_completed_orders(bool api_only);
Result<std::string> encode_req_account_summary(int request_id, std::string_view group, std::string_view tags);
std::string encode_cancel_account_summary(int request_id);
Result<std::string> encode_req_pnl(int request_id, std::string_view account, std::string_view model_code);
std::string encode_cancel_pnl(int request_id);
Result<std::string> encode_req_matching_symbols(int request_id, std::string_view pattern);
Result<std::string> encode_req_contract_data(int server_version, int request_id, const Contract& contract);
// Market data for one contract: `generic_ticks` is the comma list of extra tick kinds ("" for
// the default set), `snapshot` asks for one snapshot instead of a stream. Combo contracts
// (BAG) are refused (InvalidArgument).
Result<std::string> encode_req_mkt_data(int request_id, const Contract& contract, std::string_view generic_ticks,
                                        bool snapshot);
std::string encode_cancel_mkt_data(int request_id);
// 1 live, 2 frozen, 3 delayed (live where permitted), 4 delayed frozen.
std::string encode_req_market_data_type(int market_data_type);

// A simple order: no combo legs, algo, conditions, delta-neutral, scale or hedge attributes,
// and not a PEG BENCH / PEG BEST / PEG MID order. Anything else is refused (InvalidArgument),
// as are server versions outside 176..178.
Result<std::string> encode_place_order(int server_version, int order_id, const Contract& contract, const Order& order);
Result<std::string> encode_cancel_order(int server_version, int order_id, std::string_view manual_order_cancel_time = {});

}  // namespace quennet::tws
