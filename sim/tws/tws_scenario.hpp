#pragma once

// What the local TWS gateway simulator knows and how it misbehaves. Read from JSON
// (sim/scenarios/tws/README.md describes the format).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quennet::sim {

struct TwsPosition {
    std::string account;
    int con_id = 0;
    std::string symbol;
    std::string sec_type = "STK";
    std::string exchange;
    std::string currency = "USD";
    std::string local_symbol;
    std::string trading_class;
    std::string position = "0";  // decimal text
    double avg_cost = 0.0;
};

struct TwsOrder {
    int order_id = 0;
    std::string account;
    int con_id = 0;
    std::string symbol;
    std::string sec_type = "STK";
    std::string exchange = "SMART";
    std::string primary_exchange;
    std::string currency = "USD";
    std::string local_symbol;
    std::string trading_class;
    std::string action = "BUY";
    std::string quantity = "1";  // decimal text
    std::string order_type = "LMT";
    std::optional<double> lmt_price;
    std::optional<double> aux_price;
    std::string tif = "DAY";
    std::string order_ref;
    int client_id = 0;
    std::int64_t perm_id = 0;
    int parent_id = 0;
    bool outside_rth = false;
    std::string status = "Submitted";
    std::string filled = "0";
    std::string remaining;  // empty: the quantity
    double avg_fill_price = 0.0;
    double last_fill_price = 0.0;
    // For an order that ended (Filled, Cancelled, ApiCancelled, Inactive): when and why, as the
    // completed-orders answer gives them.
    std::string completed_time = "20250102 10:15:00 America/New_York";
    std::string completed_status;  // empty: the status
};

struct TwsSummaryRow {
    std::string account;
    std::string tag;
    std::string value;
    std::string currency;
};

struct TwsPnl {
    std::string account;
    std::optional<double> daily;
    std::optional<double> unrealized;
    std::optional<double> realized;
};

struct TwsSymbol {
    int con_id = 0;
    std::string symbol;
    std::string sec_type = "STK";
    std::string primary_exchange;
    std::string currency = "USD";
    std::vector<std::string> derivative_sec_types;
    std::string description;
    std::string issuer_id;
};

struct TwsContract {
    int con_id = 0;
    std::string symbol;
    std::string sec_type = "STK";
    std::string last_trade_date_or_contract_month;
    double strike = 0.0;
    std::string right;
    std::string exchange = "SMART";
    std::string currency = "USD";
    std::string local_symbol;
    std::string market_name;
    std::string trading_class;
    double min_tick = 0.01;
    std::string multiplier;
    std::string order_types;
    std::string valid_exchanges;
    std::string long_name;
    std::string primary_exchange;
    std::string industry;
    std::string category;
    std::string subcategory;
    std::string time_zone_id = "US/Eastern";
    std::string trading_hours;
    std::string liquid_hours;
    std::vector<std::pair<std::string, std::string>> sec_ids;
    std::string market_rule_ids;
    std::string stock_type;
    std::string min_size = "1";
    std::string size_increment = "1";
    std::string suggested_size_increment = "100";
};

// Which market data the account may see for a symbol.
enum class TwsPermission {
    Live,     // live ticks whatever data type the client asked for
    Delayed,  // live requests get error 354; delayed ones (types 3, 4) get 10167 and delayed ticks
    None,     // live requests get 354, delayed ones 10168
};

// Market data of one symbol. A request answers with the data type and the request's parameters,
// then one tick each of bid, ask and last (with sizes), then `ticks_per_second` further ticks,
// each moving one of the three prices by a cent or changing a size. Symbols not listed are
// unknown (error 200).
struct TwsMarketData {
    std::string symbol;
    double bid = 100.0;
    double ask = 100.02;
    double last = 100.01;
    std::string bid_size = "100";  // decimal text
    std::string ask_size = "200";
    std::string last_size = "10";
    double ticks_per_second = 1.0;
    TwsPermission permission = TwsPermission::Live;
    // False: the request is accepted but never sends a price (a contract that does not trade).
    bool ticks = true;
};

// A message sent as it is: '|' in `text` stands for NUL. `declared_length` replaces the true
// length in the frame header (to send a lying length).
struct TwsRawFrame {
    std::string text;
    std::optional<std::uint32_t> declared_length;
};

struct TwsNotice {
    int id = -1;
    int code = 0;
    std::string text;
};

// What the gateway does instead of answering one step of a client's conversation.
enum class TwsStepAction {
    Reset,    // TCP reset
    Close,    // `after_messages` messages of the answer go out whole, then half of the next (or of
              // whatever the connection sends next); then a close
    Error,    // an error message (`code`, `text`) in place of the answer; the connection stays up
    Notice,   // the same error message, then the answer as usual
    Garbage,  // `text` as raw bytes (no framing) in place of the answer; the connection stays up
    Silent,   // no answer; the connection stays up
};

struct TwsStepFault {
    // The request it answers; 0 stands for the handshake (in place of the server version) and
    // 71 for startApi (in place of the connect burst).
    int message_id = 0;
    TwsStepAction action = TwsStepAction::Reset;
    int after_messages = 0;
    int code = 0;
    std::string text;
    // The error's id; when absent, the request's own id (-1 for requests without one).
    std::optional<int> id;
    // How many such steps (counted over all connections) get the fault; 0: every one.
    int times = 0;
};

struct TwsFaults {
    // startApi with one of these client ids gets error 326 and a close (as does a client id
    // already held by a live connection).
    std::vector<int> reject_client_ids;
    // The first N reqManagedAccts requests (counted over all connections) are answered with a
    // TCP reset.
    int reset_managed_accounts = 0;
    // After this many messages sent on a connection (the handshake reply and the connect burst
    // included), the next one is cut in half and the connection closed.
    std::optional<int> close_after_messages;
    bool silent_after_accept = false;     // never answers the handshake
    bool silent_after_handshake = false;  // sends the server version, then nothing
    bool silent_requests = false;         // sends the connect burst, then answers nothing
    bool split_writes = false;            // every byte in its own write
    // Sends nothing at all on any connection while set (set_faults): the sockets stay open and
    // requests are read, as from a gateway that hangs.
    bool silent = false;
    bool account_summary_end_twice = false;
    std::vector<TwsNotice> notices_after_connect;
    std::vector<TwsRawFrame> raw_after_connect;
    // Per-step faults; the first one listed for a step (and not used up) applies.
    std::vector<TwsStepFault> steps;
};

struct TwsScenario {
    // Highest version this gateway speaks: it answers min(client's max, this).
    int server_version = 178;
    // When set, answered whatever the client announced (to test a client's version checks).
    std::optional<int> force_version;
    std::string connection_time = "20250102 09:30:00 EST";
    std::vector<std::string> accounts{"DU111111"};
    int next_valid_id = 1000;
    bool farm_notices = true;
    std::vector<TwsPosition> positions;
    std::vector<TwsOrder> orders;
    std::vector<TwsSummaryRow> account_summary;
    std::vector<TwsPnl> pnl;
    int pnl_interval_ms = 1000;
    std::vector<TwsSymbol> symbols;
    std::vector<TwsContract> contracts;
    std::vector<TwsMarketData> market_data;
    bool fill_orders = false;                 // placed orders fill at once
    std::vector<std::string> reject_symbols;  // placed orders for these are rejected (201)
    // What a new order may be worth (quantity x its limit price, else the symbol's last price,
    // else 100); a dearer one is rejected (201), unless it is a SELL that only reduces a long
    // position. Unset: no limit.
    std::optional<double> buying_power;
    bool market_open = true;  // false: every new order is rejected (201)
    // True: a new order for a symbol that no contract, symbol, market data or position names
    // gets error 200 and no status.
    bool unknown_symbols_rejected = false;
    TwsFaults faults;

    // Reads the JSON form (or a file holding it). "generate": {"positions": N, "orders": M,
    // "account": "..."} appends N positions and M open orders with made-up symbols.
    static std::expected<TwsScenario, std::string> from_json(const nlohmann::json& doc);
    static std::expected<TwsScenario, std::string> from_file(const std::filesystem::path& path);
};

}  // namespace quennet::sim
