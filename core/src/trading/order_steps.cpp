#include "trading/order_steps.hpp"

#include <algorithm>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "journal/journal.hpp"
#include "platform/diag.hpp"
#include "platform/process.hpp"
#include "trading/close_plan.hpp"
#include "trading/guards.hpp"
#include "trading/order_journal.hpp"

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

// A request id the journal has never seen (the broker's draws may repeat within one stream);
// empty for a broker without request ids.
std::string fresh_request_id(OrderSession& session, Broker::RequestFor what) {
    constexpr int kDraws = 64;
    std::string id;
    for (int draw = 0; draw < kDraws; ++draw) {
        auto drawn = session.connection.broker->new_request_id(what);
        if (!drawn) return {};
        id = std::move(*drawn);
        if (session.journal == nullptr) break;
        auto used = session.journal->request_id_used(id);
        // A journal that cannot be read refuses the order when its row is written.
        if (!used || !*used) break;
    }
    return id;
}

// Writes what became known of a sent request; a journal that fails now leaves the row open for
// the next look at the broker.
void record(OrderSession& session, const std::optional<std::int64_t>& row, const journal::Update& update) {
    if (session.journal == nullptr || !row) return;
    if (auto written = session.journal->update(*row, update); !written)
        diag::line(diag::Switch::Always, "[order] the order journal could not record the outcome: {}", written.error());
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

    // The request id it goes out under, reserved now (the platform's check is made under it too).
    plan.request_id = fresh_request_id(session, plan.whole_close ? Broker::RequestFor::Close : Broker::RequestFor::Order);
    // The platform's own check of an order, where it has one; a close of the whole position goes
    // through the platform's close request, which has none.
    if (!plan.whole_close) {
        auto checked = session.connection.broker->check_order(
            plan.ticket(plan.request_id.empty() ? std::nullopt : std::optional<std::string_view>(plan.request_id)));
        if (!checked) {
            plan.pre_check_failure = checked.error().display();
        } else if (*checked) {
            plan.pre_check = std::move((*checked)->answer);
            plan.request_id = std::move((*checked)->request_id);
        }
    }
    return plan;
}

std::expected<ReadyOrder, OrderFailure> check_order(OrderSession& session, const OrderPlan& plan,
                                                    const OrderRequest& request) {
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
    // The order id, where the client chooses it, is taken before the journal's row names it.
    std::optional<std::string> order_id;
    if (plan.action != OrderAction::Cancel) {
        auto reserved = session.connection.broker->reserve_order_id();
        if (!reserved) {
            CoreError& error = reserved.error();
            return std::unexpected(OrderFailure{.kind = FailureKind::Connection,
                                                .message = fmt::format("Not sent: {}", error.display()),
                                                .error = std::move(error)});
        }
        order_id = std::move(*reserved);
    }
    return ReadyOrder{.plan = &plan,
                      .request_id = plan.request_id,
                      .order_id = std::move(order_id),
                      .source = request.source,
                      .decided_at = request.decided_at.value_or(std::chrono::system_clock::now())};
}

std::expected<SentOrder, OrderFailure> send_order(OrderSession& session, const ReadyOrder& ready,
                                                  const StopRequested& stop_requested) {
    if (stop_requested_now(stop_requested)) return refuse(FailureKind::Refused, "interrupted");
    const OrderPlan& plan = *ready.plan;
    Broker& broker = *session.connection.broker;

    const std::optional<std::string>& order_id = ready.order_id;
    // The row is on disk before a byte of the request leaves.
    std::optional<std::int64_t> row;
    std::optional<std::string> order_ref;
    if (session.journal != nullptr) {
        auto written = session.journal->write_entry(journal_entry(broker.name(), ready, order_id),
                                                    [&](std::int64_t own_id) -> std::optional<std::string> {
                                                        if (order_id) order_ref = broker.order_reference(*order_id, own_id);
                                                        return order_ref;
                                                    });
        if (!written) return std::unexpected(journal_unwritable(written.error()));
        row = *written;
    }
    platform::crash_point("order-before-send");

    const auto view = [](const std::optional<std::string>& text) {
        return text ? std::optional<std::string_view>(*text) : std::nullopt;
    };
    const std::optional<std::string_view> request_id =
        ready.request_id.empty() ? std::nullopt : std::optional<std::string_view>(ready.request_id);
    Result<PlacedOrder> placed = [&]() -> Result<PlacedOrder> {
        switch (plan.action) {
            case OrderAction::Cancel: return broker.send_cancel(plan.account, plan.order_id);
            case OrderAction::Close:
                if (plan.whole_close)
                    return broker.send_close(*plan.position, CloseIds{.request_id = request_id,
                                                                      .order_id = view(order_id),
                                                                      .order_ref = view(order_ref)});
                [[fallthrough]];
            default: {
                OrderTicket ticket = plan.ticket(request_id);
                ticket.order_id = view(order_id);
                ticket.order_ref = view(order_ref);
                return broker.send_order(ticket);
            }
        }
    }();
    const auto sent_at = std::chrono::system_clock::now();
    platform::crash_point("order-after-send");
    if (!placed) {
        CoreError& error = placed.error();
        const std::string text = error.display();
        OrderFailure failure;
        if (error.step() == ErrorStep::OrderStateUnknown) {
            failure = state_unknown(text, std::move(error));
        } else {
            const bool rejected = error.step() == ErrorStep::BrokerRejected;
            failure = OrderFailure{.kind = rejected ? FailureKind::BrokerRejected : FailureKind::Connection,
                                   .message = fmt::format("{}: {}", rejected ? "Rejected" : "Not sent", text),
                                   .error = std::move(error)};
        }
        record(session, row, {.outcome = journal_outcome(failure.kind), .reason = text});
        return std::unexpected(std::move(failure));
    }
    record(session, row,
           {.broker_order_id = placed->order_id, .wire_us = journal::unix_us(placed->on_wire.value_or(sent_at))});
    return SentOrder{.action = plan.action, .placed = std::move(*placed), .journal_id = row};
}

std::expected<OrderResult, OrderFailure> confirm_order(OrderSession& session, const SentOrder& sent,
                                                       const StopRequested& stop_requested) {
    const auto named = [&](OrderFailure failure) {
        // The id the platform answered with is what the user looks for (a cancel's is the user's own).
        return sent.action == OrderAction::Cancel ? failure : naming_order_id(std::move(failure), sent.placed.order_id);
    };
    if (!session.events) {
        OrderFailure failure = named(state_unknown("the broker's event stream ended before it confirmed the order"));
        record(session, sent.journal_id, {.outcome = journal::Outcome::Unknown, .reason = failure.reason});
        return std::unexpected(std::move(failure));
    }
    auto result = follow_order(session.events->events, sent, session.limits.confirm_wait, stop_requested);
    platform::crash_point("order-after-ack");
    if (!result) {
        OrderFailure failure = named(std::move(result.error()));
        record(session, sent.journal_id,
               {.outcome = journal_outcome(failure.kind),
                .reason = failure.reason.empty() ? failure.message : failure.reason,
                .ack_us = failure.kind == FailureKind::BrokerRejected
                              ? std::optional(journal::unix_us(std::chrono::system_clock::now()))
                              : std::nullopt});
        return std::unexpected(std::move(failure));
    }
    record(session, sent.journal_id, journal_update(*result));
    return result;
}

}  // namespace quennet::trading
