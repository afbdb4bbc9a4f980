// The three workers behind start_event_stream: position polling (which starts the other two),
// the order stream and the P&L stream.
#include "ibkr/workers.hpp"

#include <thread>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "ibkr/liveness.hpp"
#include "ibkr/reads.hpp"
#include "ibkr/records.hpp"
#include "platform/diag.hpp"
#include "tws/protocol.hpp"

namespace quennet::ibkr {
namespace {

using EventSender = Sender<BrokerEvent>;

bool send_orders(EventSender& events, std::string account, Order order) {
    std::vector<Order> orders;
    orders.push_back(std::move(order));
    return events.send(event::Orders{.account_id = std::move(account), .orders = std::move(orders)});
}

// Also watches the connection (see ConnectionWatch), whose notices come on the order update stream.
void order_stream_worker(std::shared_ptr<BrokerShared> shared, tws::Subscription<tws::OrderUpdate> updates,
                         EventSender events, IbkrOptions::ms idle_sleep, ConnectionWatch watch) {
    OrderBook book;
    while (!shared->stopping()) {
        if (auto told = watch.check(); told && !events.send(std::move(*told))) break;
        auto item = updates.try_next();
        // Nothing ready, the stream ended or failed, or a kind the library skips: wait a little.
        if (!item || std::holds_alternative<tws::Skipped>(*item)) {
            shared->wait_for_stop(idle_sleep);
            continue;
        }
        std::string account = shared->account();
        bool sent = true;
        if (auto* status = std::get_if<tws::OrderStatus>(&*item)) {
            if (auto order = book.on_status(std::move(*status))) {
                sent = send_orders(events, std::move(account), std::move(*order));
            }
        } else if (auto* open = std::get_if<tws::OpenOrder>(&*item)) {
            sent = send_orders(events, std::move(account), book.on_open_order(std::move(*open)));
        } else if (auto* notice = std::get_if<tws::Notice>(&*item); notice && is_order_refusal(*notice)) {
            sent = events.send(event::OrderRejected{
                .order_id = std::to_string(notice->id),
                .reason = fmt::format("error {}: {}", notice->code, notice->message),
                .id_used_before = notice->code == tws::protocol::kCodeDuplicateOrderId});
        } else if (auto link = notice ? ConnectionWatch::link_event(*notice) : std::nullopt) {
            sent = events.send(std::move(*link));
        }
        if (!sent) break;
    }
    diag::line(diag::Switch::Always, "[ibkr] order stream thread exited");
}

void pnl_worker(std::shared_ptr<BrokerShared> shared, tws::Subscription<tws::PnL> pnl, EventSender events,
                IbkrOptions::ms check) {
    // The account of the worker's start, kept even when the account is switched later.
    const std::string account = shared->account();
    while (!shared->stopping()) {
        auto update = pnl.next_for(check);
        if (!update && update.error().kind() == tws::ErrorKind::Timeout) continue;
        if (!update) break;  // ended (the client was dropped), closed, or refused
        std::optional<AccountMetrics> summary;
        {
            auto client = shared->client();
            if (!client) break;
            summary = read_account_summary(*client, account).value;
        }
        if (!events.send(event::AccountMetrics{.metrics = pnl_metrics(summary, *update), .account_id = account})) break;
    }
    diag::line(diag::Switch::Always, "[ibkr] P&L stream thread exited");
}

// Starts a worker the polling thread waits for before it ends; an empty thread when it could not start.
template <class Body>
std::thread start_worker(const char* what, Body body) {
    try {
        return std::thread(std::move(body));
    } catch (const std::system_error& e) {
        diag::line(diag::Switch::Always, "[ibkr] failed to start the {} thread: {}", what, e.what());
        return {};
    }
}

void position_polling_worker(std::shared_ptr<BrokerShared> shared, tws::Subscription<tws::OrderUpdate> updates,
                             tws::Subscription<tws::PnL> pnl, EventSender events, IbkrOptions options) {
    std::thread order_stream = start_worker("order stream", [shared, updates = std::move(updates), events,
                                                             options]() mutable {
        ConnectionWatch watch(shared, options);
        order_stream_worker(std::move(shared), std::move(updates), std::move(events), options.order_stream_idle_sleep,
                            std::move(watch));
    });
    std::thread pnl_stream = start_worker("P&L stream", [shared, pnl = std::move(pnl), events,
                                                         check = options.order_stream_idle_sleep]() mutable {
        pnl_worker(std::move(shared), std::move(pnl), std::move(events), check);
    });

    for (;;) {
        bool stop = false;
        for (int step = 0; step < options.poll_steps; ++step) {
            if (shared->wait_for_stop(options.poll_step)) {
                stop = true;
                break;
            }
        }
        if (stop) break;
        SnapshotRead<std::vector<Position>> positions;
        std::string account;
        {
            auto client = shared->client();
            if (!client) break;
            account = shared->account();
            positions = read_positions(*client, account);
        }
        // A failed poll still sends what it read (often nothing); the failure goes just before.
        if (positions.failure &&
            !events.send(event::ReadFailed{.read = "positions", .reason = std::move(*positions.failure)})) {
            break;
        }
        if (!events.send(event::Positions{.account_id = std::move(account), .positions = std::move(positions.value)})) {
            break;
        }
    }
    diag::line(diag::Switch::Always, "[ibkr] position polling thread exited");
    // The stream's thread ends after its workers, so a caller that joins it knows none runs on.
    if (order_stream.joinable()) order_stream.join();
    if (pnl_stream.joinable()) pnl_stream.join();
}

}  // namespace

StartEventStream make_event_stream_starter(std::shared_ptr<BrokerShared> shared,
                                           tws::Subscription<tws::OrderUpdate> order_updates,
                                           tws::Subscription<tws::PnL> pnl, IbkrOptions options) {
    return StartEventStream([shared = std::move(shared), order_updates = std::move(order_updates),
                             pnl = std::move(pnl), options = std::move(options)]() mutable -> Result<EventStream> {
        auto [sender, receiver] = make_channel<BrokerEvent>();
        auto stop = [shared] { shared->stop(); };
        try {
            std::thread polling([shared = std::move(shared), updates = std::move(order_updates), pnl = std::move(pnl),
                                 sender = std::move(sender), options = std::move(options)]() mutable {
                position_polling_worker(std::move(shared), std::move(updates), std::move(pnl), std::move(sender),
                                        std::move(options));
            });
            return EventStream{.events = std::move(receiver), .thread = ThreadHandle(std::move(polling)), .stop = stop};
        } catch (const std::system_error& e) {
            return fail(CoreError::config(fmt::format("failed to start the position polling thread: {}", e.what())));
        }
    });
}

}  // namespace quennet::ibkr
