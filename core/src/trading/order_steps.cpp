#include "trading/order_steps.hpp"

#include <algorithm>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "trading/close_plan.hpp"
#include "trading/guards.hpp"

namespace quennet::trading {
namespace {

using Clock = std::chrono::steady_clock;

bool stop_requested_now(const StopRequested& stop_requested) { return stop_requested && stop_requested(); }

std::unexpected<OrderFailure> refuse(FailureKind kind, std::string_view reason) {
    return std::unexpected(refused(kind, reason));
}

// The price a quote gives an order: the last trade, else the side's own, else either.
std::optional<double> quote_price(const Quote& quote, std::string_view side) {
    if (quote.last) return quote.last;
    if (side == "BUY" && quote.ask) return quote.ask;
    if (side == "SELL" && quote.bid) return quote.bid;
    return quote.ask ? quote.ask : quote.bid;
}

// Asks for the plan's symbol's quote and waits for its first price (at most limits.quote_wait);
// `problem` says why there is none. Where the quote came on the broker's event stream, the
// session keeps that stream for what follows; a quote stream of its own ends here.
std::optional<double> ask_quote(OrderSession& session, const OrderPlan& plan, const StopRequested& stop_requested,
                                std::string& problem) {
    auto stream = open_quote_stream(session.connection, {plan.symbol});
    if (!stream) {
        problem = fmt::format("no quote for {}: {}", plan.symbol, stream.error().display());
        return std::nullopt;
    }
    const auto deadline = Clock::now() + session.limits.quote_wait;
    const WaitOptions options{.stop_requested = stop_requested};
    std::optional<double> price;
    while (!price) {
        NextEvent next = wait_for_event(stream->events, deadline, options);
        if (next.end != WaitEnd::Event) break;
        if (const auto* update = std::get_if<event::PriceUpdate>(&*next.event);
            update && update->quote.symbol == plan.symbol) {
            price = quote_price(update->quote, plan.side);
        } else if (const auto* failed = std::get_if<event::QuoteFailed>(&*next.event);
                   failed && failed->symbol == plan.symbol) {
            problem = fmt::format("no quote for {}: {}", plan.symbol, failed->message);
            break;
        }
        // Anything else that came first (orders, metrics) is already in the snapshot's past.
    }
    if (!price && problem.empty())
        problem = fmt::format("no quote for {} within {} s", plan.symbol,
                              std::chrono::duration_cast<std::chrono::seconds>(session.limits.quote_wait).count());
    if (!session.connection.start_event_stream.available() && !session.events) {
        session.events = std::move(*stream);
    } else {
        end_event_stream(*stream);
    }
    return price;
}

// The close of the position `request` names, into `plan`.
std::expected<void, OrderFailure> plan_close(OrderSession& session, const OrderRequest& request, OrderPlan& plan) {
    auto position = find_position(session.connection.state.positions, plan.account, request.symbol, request.position);
    if (!position) return refuse(FailureKind::Refused, position.error());
    if (auto closable = session.connection.broker->check_closable(*position); !closable)
        return refuse(FailureKind::Refused, closable.error().message());
    auto close = close_order(*position, request.symbol, request.half);
    if (!close) return refuse(FailureKind::Refused, close.error());
    plan.symbol = std::move(close->symbol);
    plan.side = std::move(close->side);
    plan.type = "MARKET";
    plan.time_in_force = "DAY";
    plan.quantity = close->quantity;
    plan.whole_close = close->whole;
    plan.position_effect = std::move(close->position_effect);
    plan.instrument_id = std::move(close->instrument_id);
    plan.position = std::move(*position);
    return {};
}

}  // namespace

std::expected<OrderPlan, OrderFailure> plan_order(OrderSession& session, const OrderRequest& request,
                                                  const StopRequested& stop_requested) {
    const AccountState& state = session.connection.state;
    auto account = account_guard(state, session.account, request.live);
    if (!account) return refuse(FailureKind::AccountGuard, account.error());

    OrderPlan plan;
    plan.action = request.action;
    plan.account = std::move(account->id);
    plan.live = account->live;
    switch (request.action) {
        case OrderAction::Buy:
        case OrderAction::Sell:
            plan.symbol = request.symbol;
            plan.side = request.action == OrderAction::Buy ? "BUY" : "SELL";
            plan.type = request.limit_price ? "LIMIT" : "MARKET";
            plan.quantity = request.quantity;
            plan.limit_price = request.limit_price;
            plan.time_in_force = request.time_in_force;
            break;
        case OrderAction::Close:
            if (auto planned = plan_close(session, request, plan); !planned) return std::unexpected(std::move(planned.error()));
            break;
        case OrderAction::Cancel: {
            auto order = find_open_order(state.orders, plan.account, request.order_id);
            if (!order) return refuse(FailureKind::Refused, order.error());
            plan.order_id = order->order_chain_id.value_or(order->order_id.value_or(request.order_id));
            plan.symbol = order->instrument.value_or("");
            plan.order = std::move(*order);
            break;
        }
    }
    plan.refusals = std::move(account->refusals);
    if (request.action == OrderAction::Cancel) return plan;

    if (auto it = state.quotes.find(plan.symbol); it != state.quotes.end())
        plan.last_price = quote_price(it->second, plan.side);
    std::string quote_problem;
    // A market order's value comes from a quote asked for now; the size guard needs it.
    if (plan.type == "MARKET" && request.action != OrderAction::Close) {
        if (auto price = ask_quote(session, plan, stop_requested, quote_problem)) plan.last_price = price;
        if (stop_requested_now(stop_requested)) return refuse(FailureKind::Refused, "interrupted");
    }
    const std::optional<double> price = plan.limit_price ? plan.limit_price : plan.last_price;
    if (price) plan.value = plan.quantity * *price;
    auto size_refusals = size_guard(request.action, plan.quantity, plan.value, quote_problem, request.large, session.limits);
    plan.refusals.insert(plan.refusals.end(), std::make_move_iterator(size_refusals.begin()),
                         std::make_move_iterator(size_refusals.end()));

    // The platform's own check of an order, where it has one; a close of the whole position goes
    // through the platform's close request, which has none.
    if (!plan.whole_close) {
        auto checked = session.connection.broker->check_order(plan.ticket(std::nullopt));
        if (!checked) {
            plan.pre_check_failure = checked.error().display();
        } else if (*checked) {
            plan.pre_check = std::move((*checked)->answer);
            plan.request_id = std::move((*checked)->request_id);
        }
    }
    return plan;
}

std::expected<ReadyOrder, OrderFailure> check_order(OrderSession& session, const OrderPlan& plan) {
    if (!plan.refusals.empty()) {
        const bool account_guard = std::any_of(plan.refusals.begin(), plan.refusals.end(), [](const Refusal& refusal) {
            return refusal.kind == FailureKind::AccountGuard;
        });
        std::vector<std::string_view> reasons;
        reasons.reserve(plan.refusals.size());
        for (const auto& refusal : plan.refusals) reasons.push_back(refusal.reason);
        return refuse(account_guard ? FailureKind::AccountGuard : FailureKind::Refused,
                      fmt::format("{}", fmt::join(reasons, "; ")));
    }
    // Follow the broker from before the request leaves, so that no answer is missed.
    if (!session.events) {
        auto stream = session.connection.start_event_stream();
        if (!stream) {
            OrderFailure failure =
                refused(FailureKind::Connection,
                        fmt::format("the broker's event stream could not be started: {}", stream.error().display()));
            failure.error = std::move(stream.error());
            return std::unexpected(std::move(failure));
        }
        session.events = std::move(*stream);
    }
    return ReadyOrder{.plan = &plan, .request_id = plan.request_id};
}

std::expected<SentOrder, OrderFailure> send_order(OrderSession& session, const ReadyOrder& ready,
                                                  const StopRequested& stop_requested) {
    if (stop_requested_now(stop_requested)) return refuse(FailureKind::Refused, "interrupted");
    const OrderPlan& plan = *ready.plan;
    Broker& broker = *session.connection.broker;
    Result<PlacedOrder> placed = [&]() -> Result<PlacedOrder> {
        switch (plan.action) {
            case OrderAction::Cancel: return broker.send_cancel(plan.account, plan.order_id);
            case OrderAction::Close:
                if (plan.whole_close) return broker.send_close(*plan.position);
                [[fallthrough]];
            default:
                return broker.send_order(plan.ticket(ready.request_id.empty()
                                                         ? std::nullopt
                                                         : std::optional<std::string_view>(ready.request_id)));
        }
    }();
    if (!placed) {
        CoreError& error = placed.error();
        const std::string text = error.display();
        if (error.step() == ErrorStep::OrderStateUnknown) return std::unexpected(state_unknown(text, std::move(error)));
        const bool rejected = error.step() == ErrorStep::BrokerRejected;
        return std::unexpected(OrderFailure{.kind = rejected ? FailureKind::BrokerRejected : FailureKind::Connection,
                                            .message = fmt::format("{}: {}", rejected ? "Rejected" : "Not sent", text),
                                            .error = std::move(error)});
    }
    return SentOrder{.action = plan.action, .placed = std::move(*placed)};
}

std::expected<OrderResult, OrderFailure> confirm_order(OrderSession& session, const SentOrder& sent,
                                                       const StopRequested& stop_requested) {
    const auto named = [&](OrderFailure failure) {
        // The id the platform answered with is what the user looks for (a cancel's is the user's own).
        return sent.action == OrderAction::Cancel ? failure : naming_order_id(std::move(failure), sent.placed.order_id);
    };
    if (!session.events)
        return std::unexpected(named(state_unknown("the broker's event stream ended before it confirmed the order")));
    auto result = follow_order(session.events->events, sent, session.limits.confirm_wait, stop_requested);
    if (!result) return std::unexpected(named(std::move(result.error())));
    return result;
}

}  // namespace quennet::trading
