#include "tws/client.hpp"

#include <fmt/format.h>

#include "tws/client_core.hpp"
#include "tws/encoder.hpp"
#include "tws/protocol.hpp"

namespace quennet::tws {

namespace detail {

// The shared part of every Client copy. The last one closes the connection.
struct Handle {
    std::shared_ptr<Core> core;
    ~Handle() {
        if (core) core->close();
    }
};

void release_route(const std::weak_ptr<Core>& core, const std::shared_ptr<Route>& route) {
    if (auto strong = core.lock()) {
        strong->release(route);
    } else {
        route->finish(Error(ErrorKind::Ended, "the subscription was cancelled"));
    }
}

}  // namespace detail

namespace {

using detail::Core;
using detail::Queued;
using detail::Route;
using detail::RouteKind;
using detail::holds;
using detail::peek;

// Releases a one-shot route when the call returns.
struct RouteGuard {
    Core& core;
    std::shared_ptr<Route> route;
    ~RouteGuard() { core.release(route); }
};

std::optional<Route::Clock::time_point> deadline_after(std::chrono::milliseconds d) { return Route::Clock::now() + d; }

Error timeout_error(std::string_view what, std::chrono::milliseconds limit) {
    return Error(ErrorKind::Timeout, fmt::format("no answer to {} from the gateway within {} ms", what, limit.count()));
}

// How long a one-shot request may stay silent: request_timeout in all, or request_timeout
// between two items.
enum class Wait { Whole, PerItem };

// Answers a gateway error with a value instead of failing; the default never does.
template <class T>
std::optional<T> no_error_answer(const Error&) {
    return std::nullopt;
}

// Starts a one-shot request (named `what` in its time-out error) and hands each item of its
// route to `answer` until that gives the result. A route error goes to `on_error` first, which
// may turn it into the result. The route is released when the call returns.
template <class T, class Answer, class OnError = std::optional<T> (*)(const Error&)>
Result<T> ask(Core& core, Core::RouteRequest request, std::string_view what, Wait wait, Answer answer,
              OnError on_error = &no_error_answer<T>) {
    auto route = core.start(std::move(request));
    if (!route) return std::unexpected(route.error());
    RouteGuard guard{core, *route};
    auto limit = core.options().request_timeout;
    auto deadline = deadline_after(limit);
    for (;;) {
        auto item = guard.route->pop(deadline);
        if (!item) {
            if (auto result = on_error(item.error())) return std::move(*result);
            if (item.error().kind() == ErrorKind::Timeout) return std::unexpected(timeout_error(what, limit));
            return std::unexpected(item.error());
        }
        if (std::optional<T> result = answer(*item)) return std::move(*result);
        if (wait == Wait::PerItem) deadline = deadline_after(limit);
    }
}

std::string join(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out.push_back(',');
        out += item;
    }
    return out;
}

}  // namespace

Client::Client(std::shared_ptr<detail::Handle> handle) : handle_(std::move(handle)) {}

detail::Core& Client::core() const { return *handle_->core; }
std::weak_ptr<detail::Core> Client::weak_core() const { return handle_->core; }

Result<Client> Client::connect(std::string_view address, int client_id, const ClientOptions& options) {
    auto core = Core::open(address, client_id, options);
    if (!core) return std::unexpected(core.error());
    auto handle = std::make_shared<detail::Handle>();
    handle->core = std::move(*core);
    return Client(std::move(handle));
}

int Client::server_version() const { return core().server_version(); }
std::string Client::connection_time() const { return core().connection_time(); }
int Client::client_id() const { return core().client_id(); }
bool Client::is_connected() const { return core().connected(); }
int Client::next_order_id() const { return core().take_order_id(); }
void Client::skip_order_ids_below(int id) const { core().skip_order_ids_below(id); }
std::uint64_t Client::connection_generation() const { return core().generation(); }
std::chrono::steady_clock::time_point Client::last_received() const { return core().last_received(); }

Result<Subscription<CurrentTime>> Client::current_time() const {
    auto route = core().start({.kind = RouteKind::CurrentTime, .payload = encode_req_current_time(), .wait = false});
    if (!route) return std::unexpected(route.error());
    return Subscription<CurrentTime>(weak_core(), std::move(*route), std::nullopt);
}

Result<std::vector<std::string>> Client::managed_accounts() const {
    using Accounts = std::vector<std::string>;
    return ask<Accounts>(core(), {.kind = RouteKind::ManagedAccounts, .payload = encode_req_managed_accounts()},
                         "reqManagedAccts", Wait::Whole, [](Queued& item) -> std::optional<Accounts> {
                             if (auto* m = peek<ManagedAccounts>(item)) return std::move(m->accounts);
                             return std::nullopt;
                         });
}

Result<int> Client::next_valid_id() const {
    return ask<int>(core(), {.kind = RouteKind::NextValidId, .payload = encode_req_ids(1)}, "reqIds", Wait::Whole,
                    [](Queued& item) -> std::optional<int> {
                        if (auto* id = peek<NextValidId>(item)) return id->order_id;
                        return std::nullopt;
                    });
}

Result<Subscription<PositionUpdate>> Client::positions() const {
    auto route = core().start({.kind = RouteKind::Positions,
                               .payload = encode_req_positions(),
                               .cancel_payload = encode_cancel_positions()});
    if (!route) return std::unexpected(route.error());
    return Subscription<PositionUpdate>(weak_core(), std::move(*route), core().options().request_timeout);
}

Result<Subscription<OrderUpdate>> Client::all_open_orders() const {
    auto route = core().start({.kind = RouteKind::OpenOrders, .payload = encode_req_all_open_orders()});
    if (!route) return std::unexpected(route.error());
    return Subscription<OrderUpdate>(weak_core(), std::move(*route), core().options().request_timeout);
}

Result<std::vector<CompletedOrder>> Client::completed_orders(bool api_only) const {
    using Orders = std::vector<CompletedOrder>;
    Orders out;
    return ask<Orders>(core(),
                       {.kind = RouteKind::CompletedOrders, .payload = encode_req_completed_orders(api_only)},
                       "reqCompletedOrders", Wait::PerItem, [&out](Queued& item) -> std::optional<Orders> {
                           if (auto* o = peek<CompletedOrder>(item)) out.push_back(std::move(*o));
                           if (holds<CompletedOrdersEnd>(item)) return std::move(out);
                           return std::nullopt;
                       });
}

Result<Subscription<AccountSummaryUpdate>> Client::account_summary(std::string_view group,
                                                                    const std::vector<std::string>& tags) const {
    int id = core().new_request_id();
    auto payload = encode_req_account_summary(id, group, join(tags));
    if (!payload) return std::unexpected(payload.error());
    auto route = core().start({.kind = RouteKind::Request,
                               .id = id,
                               .payload = std::move(*payload),
                               .cancel_payload = encode_cancel_account_summary(id)});
    if (!route) return std::unexpected(route.error());
    return Subscription<AccountSummaryUpdate>(weak_core(), std::move(*route), core().options().request_timeout);
}

Result<Subscription<PnL>> Client::pnl(std::string_view account, std::string_view model_code) const {
    if (int v = core().server_version(); v < protocol::kVersionPnl) {
        return make_error(ErrorKind::UnsupportedVersion,
                          fmt::format("the gateway (server version {}) is too old for P&L requests", v));
    }
    int id = core().new_request_id();
    auto payload = encode_req_pnl(id, account, model_code);
    if (!payload) return std::unexpected(payload.error());
    auto route = core().start(
        {.kind = RouteKind::Request, .id = id, .payload = std::move(*payload), .cancel_payload = encode_cancel_pnl(id)});
    if (!route) return std::unexpected(route.error());
    return Subscription<PnL>(weak_core(), std::move(*route), std::nullopt);
}

Result<Subscription<OrderUpdate>> Client::order_update_stream() const {
    auto route = core().start({.kind = RouteKind::OrderStream});
    if (!route) return std::unexpected(route.error());
    return Subscription<OrderUpdate>(weak_core(), std::move(*route), std::nullopt);
}

Result<Subscription<MarketDataUpdate>> Client::market_data(const Contract& contract, std::string_view generic_ticks,
                                                           bool snapshot) const {
    int id = core().new_request_id();
    auto payload = encode_req_mkt_data(id, contract, generic_ticks, snapshot);
    if (!payload) return std::unexpected(payload.error());
    auto route = core().start({.kind = RouteKind::Request,
                               .id = id,
                               .payload = std::move(*payload),
                               .cancel_payload = encode_cancel_mkt_data(id)});
    if (!route) return std::unexpected(route.error());
    return Subscription<MarketDataUpdate>(weak_core(), std::move(*route), std::nullopt);
}

Status Client::set_market_data_type(MarketDataType type) const {
    auto sent = core().send(encode_req_market_data_type(static_cast<int>(type)));
    if (!sent) return std::unexpected(sent.error());
    return {};
}

Status Client::place_order(int order_id, const Contract& contract, const Order& order) const {
    auto payload = encode_place_order(core().server_version(), order_id, contract, order);
    if (!payload) return std::unexpected(payload.error());
    auto sent = core().send(*payload, /*wait=*/false);
    if (!sent) return std::unexpected(sent.error());
    return {};
}

Result<Subscription<OrderUpdate>> Client::cancel_order(int order_id, std::string_view manual_order_cancel_time) const {
    auto payload = encode_cancel_order(core().server_version(), order_id, manual_order_cancel_time);
    if (!payload) return std::unexpected(payload.error());
    auto route = core().start(
        {.kind = RouteKind::CancelOrder, .id = order_id, .payload = std::move(*payload), .wait = false});
    if (!route) return std::unexpected(route.error());
    return Subscription<OrderUpdate>(weak_core(), std::move(*route), core().options().request_timeout);
}

Result<std::vector<ContractDescription>> Client::matching_symbols(std::string_view pattern) const {
    if (int v = core().server_version(); v < protocol::kVersionMatchingSymbols) {
        return make_error(ErrorKind::UnsupportedVersion,
                          fmt::format("the gateway (server version {}) is too old for symbol search", v));
    }
    int id = core().new_request_id();
    auto payload = encode_req_matching_symbols(id, pattern);
    if (!payload) return std::unexpected(payload.error());
    using Descriptions = std::vector<ContractDescription>;
    return ask<Descriptions>(core(), {.kind = RouteKind::Request, .id = id, .payload = std::move(*payload)},
                             "reqMatchingSymbols", Wait::Whole, [](Queued& item) -> std::optional<Descriptions> {
                                 if (auto* s = peek<SymbolSamples>(item)) return std::move(s->descriptions);
                                 return std::nullopt;
                             });
}

Result<std::vector<ContractDetails>> Client::contract_details(const Contract& contract) const {
    int id = core().new_request_id();
    auto payload = encode_req_contract_data(core().server_version(), id, contract);
    if (!payload) return std::unexpected(payload.error());
    using Details = std::vector<ContractDetails>;
    Details out;
    return ask<Details>(
        core(), {.kind = RouteKind::Request, .id = id, .payload = std::move(*payload)}, "reqContractData",
        Wait::PerItem,
        [&out](Queued& item) -> std::optional<Details> {
            if (auto* d = peek<ContractData>(item)) out.push_back(std::move(d->details));
            if (holds<ContractDataEnd>(item)) return std::move(out);
            return std::nullopt;
        },
        [&out](const Error& e) -> std::optional<Details> {
            // No such contract: an empty list rather than an error.
            if (e.kind() == ErrorKind::Gateway && e.code() == protocol::kCodeNoSecurityDefinition) return std::move(out);
            return std::nullopt;
        });
}

}  // namespace quennet::tws
