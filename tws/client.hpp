#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tws/client_options.hpp"
#include "tws/contract.hpp"
#include "tws/error.hpp"
#include "tws/messages.hpp"
#include "tws/order.hpp"
#include "tws/subscription.hpp"

namespace quennet::tws {

namespace detail {
class Core;
struct Handle;
}  // namespace detail

// A connection to TWS or IB Gateway. Copies share the connection (reference counting); when the
// last copy is dropped the connection closes and every subscription ends. All members may be
// called from any thread.
class Client {
public:
    // Opens the socket, runs the handshake (announcing versions 100..178; server versions below
    // 176 are refused), sends startApi with `client_id` and waits for the managed accounts and
    // the next valid order id. `address` is "host:port".
    [[nodiscard]] static Result<Client> connect(std::string_view address, int client_id,
                                                const ClientOptions& options = {});

    // Negotiated at connect (again after a reconnect).
    [[nodiscard]] int server_version() const;
    // The gateway's connection time text, e.g. "20250102 09:30:00 EST".
    [[nodiscard]] std::string connection_time() const;
    [[nodiscard]] int client_id() const;
    // False once the connection is closed for good; also false while reconnecting.
    [[nodiscard]] bool is_connected() const;
    // 1 for the connect's own connection, one more after every reconnect: a caller that sees it
    // change knows every request it had open was ended.
    [[nodiscard]] std::uint64_t connection_generation() const;
    // When the gateway last sent anything: any message counts as a sign of life.
    [[nodiscard]] std::chrono::steady_clock::time_point last_received() const;
    // Asks for the gateway's time (reqCurrentTime), a cheap request to see that it still answers.
    // The answer is the one CurrentTime item; read it with next_for, as the wait is the caller's.
    [[nodiscard]] Result<Subscription<CurrentTime>> current_time() const;

    // Asks for the managed accounts (reqManagedAccts) and returns the list in the gateway's order.
    [[nodiscard]] Result<std::vector<std::string>> managed_accounts() const;
    // Asks the gateway for its next valid order id (reqIds); the local counter never goes below it.
    [[nodiscard]] Result<int> next_valid_id() const;
    // Hands out the next order id from the local counter (started at the connect's next valid id)
    // and advances it by one.
    int next_order_id() const;
    // Raises the local counter to at least `id` (ids below it are never handed out); a lower
    // `id` changes nothing.
    void skip_order_ids_below(int id) const;

    // Positions of every account of the login: the current ones, then PositionEnd, then updates.
    [[nodiscard]] Result<Subscription<PositionUpdate>> positions() const;
    // Every open order (reqAllOpenOrders): OpenOrder and OrderStatus items, then OpenOrderEnd.
    // Until OpenOrderEnd the order messages go to this read alone, not to the order update
    // streams: a change the gateway pushes meanwhile arrives here, in the answer.
    [[nodiscard]] Result<Subscription<OrderUpdate>> all_open_orders() const;
    // The orders of the login that ended today (reqCompletedOrders): filled, cancelled and
    // rejected ones of every API client and, unless `api_only`, of TWS itself, in the gateway's
    // order. Each carries its perm id and order reference but no order id (see CompletedOrder).
    [[nodiscard]] Result<std::vector<CompletedOrder>> completed_orders(bool api_only = false) const;
    // Account summary rows for `group` ("All") and the tags, then AccountSummaryEnd, then
    // re-pushed rows. Gateways allow two at a time; drop it when done.
    [[nodiscard]] Result<Subscription<AccountSummaryUpdate>> account_summary(std::string_view group,
                                                                              const std::vector<std::string>& tags) const;
    // Daily, unrealized and realized P&L of one account, one item per update.
    [[nodiscard]] Result<Subscription<PnL>> pnl(std::string_view account, std::string_view model_code) const;
    // Every order message of the connection from now on (open orders, statuses, notices naming
    // an order, and Skipped items for executions and commission reports). Survives reconnects.
    [[nodiscard]] Result<Subscription<OrderUpdate>> order_update_stream() const;

    // Streams market data for a contract (reqMktData): tick items, the data type in effect, the
    // request's parameters, and the warnings that name it (10167 delayed data shown instead of
    // live, 10090 part of the data not subscribed) as Notice items. The gateway's refusal ends
    // it with a Gateway error carrying the code: 200 for an unknown contract, 354 / 10089 /
    // 10168 / 10186 (protocol::is_market_data_permission_code) when the account may not see the
    // data. Waits without limit: a contract that never trades sends nothing. Dropping it sends
    // cancelMktData. `generic_ticks` is the comma list of extra tick kinds ("" for the default
    // set); a `snapshot` request ends with TickSnapshotEnd.
    [[nodiscard]] Result<Subscription<MarketDataUpdate>> market_data(const Contract& contract,
                                                                     std::string_view generic_ticks = {},
                                                                     bool snapshot = false) const;
    // Chooses the data later market-data requests of this connection get (reqMarketDataType).
    // Delayed gives live data where the account is permitted it and delayed data (the delayed
    // tick kinds) elsewhere.
    [[nodiscard]] Status set_market_data_type(MarketDataType type) const;

    // Sends an order; returns once it is written. Refuses (InvalidArgument) attributes this
    // library does not encode and text the gateway would refuse. Never waits for a reconnect:
    // while one is under way it refuses (Reconnecting) before writing anything.
    [[nodiscard]] Status place_order(int order_id, const Contract& contract, const Order& order) const;
    // Sends cancelOrder (refused as place_order is while reconnecting) and yields the gateway's
    // responses for that order (OrderStatus, OpenOrder,
    // Notice items). The subscription ends after a Cancelled, ApiCancelled, Filled or Inactive
    // status (Ended), after an error for the order (Gateway: 10147 unknown order, 10148 cannot be
    // cancelled, ...), or after request_timeout of silence (Timeout).
    [[nodiscard]] Result<Subscription<OrderUpdate>> cancel_order(int order_id,
                                                                 std::string_view manual_order_cancel_time = {}) const;

    // Contracts whose symbol or name matches `pattern`, in the gateway's order.
    [[nodiscard]] Result<std::vector<ContractDescription>> matching_symbols(std::string_view pattern) const;
    // Contract details for a contract; an empty list when the gateway knows no such contract
    // (error 200).
    [[nodiscard]] Result<std::vector<ContractDetails>> contract_details(const Contract& contract) const;

private:
    explicit Client(std::shared_ptr<detail::Handle> handle);
    [[nodiscard]] detail::Core& core() const;
    [[nodiscard]] std::weak_ptr<detail::Core> weak_core() const;

    std::shared_ptr<detail::Handle> handle_;
};

}  // namespace quennet::tws
