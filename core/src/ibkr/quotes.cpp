// The market-data stream behind the quote command: one worker per symbol, each reading its own
// market-data subscription.
#include "ibkr/quotes.hpp"

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "ibkr/liveness.hpp"
#include "platform/diag.hpp"
#include "tws/protocol.hpp"

namespace quennet::ibkr {
namespace {

using EventSender = Sender<BrokerEvent>;
namespace tick = tws::protocol::tick;

// What the workers of one stream share: set when the connection was lost or the stream was told
// to end, so every worker ends.
struct StreamState {
    std::atomic<bool> lost{false};
};

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Applies a price tick to the quote; true when it changed the quote. A price of -1 is the
// gateway's "no price now".
bool apply_price(Quote& quote, const tws::TickPrice& t) {
    std::optional<double>* field = nullptr;
    switch (t.tick_type) {
        case tick::kBid: case tick::kDelayedBid: field = &quote.bid; break;
        case tick::kAsk: case tick::kDelayedAsk: field = &quote.ask; break;
        case tick::kLast: case tick::kDelayedLast: field = &quote.last; break;
        default: return false;
    }
    std::optional<double> price;
    if (t.price != -1.0) price = t.price;
    if (*field == price) return false;
    *field = price;
    return true;
}

bool has_price(const Quote& quote) { return quote.bid || quote.ask || quote.last; }

// Whether the request's data is delayed, as far as `item` tells: the data type the gateway
// reports for the request (3 delayed, 4 delayed-frozen), or a delayed tick kind; unchanged by
// anything else.
bool delayed_after(bool delayed, const tws::MarketDataUpdate& item) {
    if (const auto* type = std::get_if<tws::MarketDataTypeUpdate>(&item)) {
        return type->type == static_cast<int>(tws::MarketDataType::Delayed) ||
               type->type == static_cast<int>(tws::MarketDataType::DelayedFrozen);
    }
    if (const auto* price = std::get_if<tws::TickPrice>(&item)) {
        switch (price->tick_type) {
            case tick::kDelayedBid: case tick::kDelayedAsk: case tick::kDelayedLast: return true;
            case tick::kBid: case tick::kAsk: case tick::kLast: return false;
            default: break;
        }
    }
    return delayed;
}

// The text of a QuoteFailed for the gateway's refusal of a symbol's market data.
std::string refusal_text(const std::string& symbol, const tws::Error& error) {
    if (error.kind() == tws::ErrorKind::Gateway) {
        if (tws::protocol::is_market_data_permission_code(error.code())) {
            return fmt::format("no market data permission for {}: {}", symbol, error.message());
        }
        if (error.code() == tws::protocol::kCodeNoSecurityDefinition) {
            return fmt::format("unknown symbol {}: {}", symbol, error.message());
        }
    }
    return fmt::format("market data for {} refused: {}", symbol, error.message());
}

// True while somebody reads the stream and the connection is up.
bool wanted(const BrokerShared& shared, const StreamState& stream, const EventSender& events) {
    return !shared.stopping() && !stream.lost.load() && events.receiver_alive();
}

// Keeps a refused symbol's sender (and so the stream) open while the stream is wanted: a refusal
// is not the end of the connection.
void idle_while_wanted(const BrokerShared& shared, StreamState& stream, const EventSender& events,
                       IbkrOptions::ms check) {
    while (wanted(shared, stream, events)) {
        {
            auto client = shared.client();
            if (!client || !client->is_connected()) {
                stream.lost = true;
                break;
            }
        }
        std::this_thread::sleep_for(check);
    }
}

// Watches the connection (see ConnectionWatch) until the stream is no longer wanted or the watch
// has said the connection is gone. The gateway's notices about its own link are read from an order
// update stream of this watch's own, as only those carry them.
void watch_while_wanted(BrokerShared& shared, StreamState& stream, EventSender& events, ConnectionWatch watch,
                        IbkrOptions::ms check) {
    std::optional<tws::Subscription<tws::OrderUpdate>> notices;
    if (auto client = shared.client()) {
        if (auto opened = client->order_update_stream()) notices.emplace(std::move(*opened));
    }
    while (wanted(shared, stream, events)) {
        if (auto told = watch.check()) {
            const bool ends = std::holds_alternative<event::ConnectionLost>(*told) &&
                              std::get<event::ConnectionLost>(*told).reconnect;
            if (!events.send(std::move(*told)) || ends) return;
        }
        while (notices) {
            auto item = notices->try_next();
            if (!item) {
                if (item.error().kind() != tws::ErrorKind::NotReady) notices.reset();
                break;
            }
            const auto* notice = std::get_if<tws::Notice>(&*item);
            auto link = notice ? ConnectionWatch::link_event(*notice) : std::nullopt;
            if (link && !events.send(std::move(*link))) return;
        }
        shared.wait_for_stop(check);
    }
}

void quote_worker(std::shared_ptr<BrokerShared> shared, std::shared_ptr<StreamState> stream, std::string symbol,
                  tws::Subscription<tws::MarketDataUpdate> ticks, EventSender events, IbkrOptions::ms check) {
    Quote quote{.symbol = symbol};
    bool delayed = false;
    // An item read while draining that ends the drain: an error, handled as the next one.
    std::optional<tws::Result<tws::MarketDataUpdate>> held;
    while (wanted(*shared, *stream, events)) {
        auto item = held ? std::move(*held) : ticks.next_for(check);
        held.reset();
        if (!item) {
            const auto& error = item.error();
            if (error.kind() == tws::ErrorKind::Timeout) continue;
            if (error.kind() == tws::ErrorKind::Gateway) {
                if (!events.send(event::QuoteFailed{.symbol = symbol, .message = refusal_text(symbol, error)})) break;
                ticks.cancel();
                idle_while_wanted(*shared, *stream, events, check);
            } else if (!stream->lost.exchange(true) && error.kind() != tws::ErrorKind::Ended) {
                // Reset or closed: the connection this stream reads is gone (the first worker to
                // see it says so; the connection watch ends with the stream).
                (void)events.send(event::ConnectionLost{.reason = "the connection to the gateway was lost"});
            }
            break;
        }
        const auto* price = std::get_if<tws::TickPrice>(&*item);
        const bool was_delayed = delayed;
        delayed = delayed_after(delayed, *item);
        bool changed = price != nullptr && apply_price(quote, *price);
        // Ticks already queued (a gateway sends bid, ask and last one after another) make one update.
        for (;;) {
            auto more = ticks.try_next();
            if (!more) {
                if (more.error().kind() != tws::ErrorKind::NotReady) held = std::move(more);
                break;
            }
            delayed = delayed_after(delayed, *more);
            if (const auto* next_price = std::get_if<tws::TickPrice>(&*more)) {
                changed = apply_price(quote, *next_price) || changed;
            }
        }
        changed = changed || (delayed != was_delayed && has_price(quote));
        if (!changed || !has_price(quote)) continue;
        quote.time = now_ms();
        if (!events.send(event::PriceUpdate{.quote = quote, .delayed = delayed})) break;
    }
    // Dropping the subscription here cancels the request when it is still live.
}

}  // namespace

StartQuoteStream make_quote_stream_starter(std::shared_ptr<BrokerShared> shared, IbkrOptions options) {
    return [shared = std::move(shared), options = std::move(options)](
               std::vector<std::string> symbols) mutable -> Result<EventStream> {
        auto client = shared->client();
        if (!client) return fail(client.error());
        // Live data where the account is permitted it, delayed data elsewhere.
        if (auto type = client->set_market_data_type(tws::MarketDataType::Delayed); !type) {
            return fail(CoreError::config(fmt::format("Failed to request market data: {}", type.error().message())));
        }
        std::vector<tws::Subscription<tws::MarketDataUpdate>> requests;
        requests.reserve(symbols.size());
        for (const auto& symbol : symbols) {
            auto ticks = client->market_data(tws::Contract::stock(symbol));
            if (!ticks) {
                return fail(CoreError::config(
                    fmt::format("Failed to request market data for {}: {}", symbol, ticks.error().message())));
            }
            requests.push_back(std::move(*ticks));
        }
        auto [sender, receiver] = make_channel<BrokerEvent>();
        auto stream = std::make_shared<StreamState>();
        try {
            std::thread main([shared, stream, symbols = std::move(symbols), requests = std::move(requests),
                              sender = std::move(sender), options]() mutable {
                const auto check = options.quote_check;
                std::vector<std::thread> workers;
                workers.reserve(symbols.size());
                for (std::size_t i = 0; i < symbols.size(); ++i) {
                    try {
                        workers.emplace_back(quote_worker, shared, stream, std::move(symbols[i]),
                                             std::move(requests[i]), sender, check);
                    } catch (const std::system_error& e) {
                        diag::line(diag::Switch::Always, "[ibkr] failed to start a quote thread: {}", e.what());
                        stream->lost = true;
                        break;
                    }
                }
                // While the workers read, this thread watches the connection under them.
                watch_while_wanted(*shared, *stream, sender, ConnectionWatch(shared, options), check);
                // The workers hold the senders from here on.
                { EventSender last = std::move(sender); }
                for (auto& worker : workers) worker.join();
            });
            // Told to end, each worker stops within one check.
            return EventStream{.events = std::move(receiver),
                               .thread = ThreadHandle(std::move(main)),
                               .stop = [stream] { stream->lost = true; }};
        } catch (const std::system_error& e) {
            return fail(CoreError::config(fmt::format("failed to start the quote stream thread: {}", e.what())));
        }
    };
}

}  // namespace quennet::ibkr
