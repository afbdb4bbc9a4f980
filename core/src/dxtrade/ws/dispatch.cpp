#include "dxtrade/ws/dispatch.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <type_traits>

#include <fmt/format.h>

#include "dxtrade/ws/on_demand.hpp"
#include "dxtrade/ws/price_text.hpp"
#include "dxtrade/ws/wire.hpp"
#include "platform/debug.hpp"
#include "state/debug_form.hpp"

namespace quennet::dxtrade {
namespace {

using simdjson::dom::element;

bool debug() { return platform::debug_enabled(); }

template <class... Args>
void log(fmt::format_string<Args...> format, Args&&... args) {
    if (!debug()) return;
    std::string line = fmt::format(format, std::forward<Args>(args)...);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// At most `n` characters (code points) of UTF-8 text, cut on a character boundary.
std::string_view first_chars(std::string_view text, std::size_t n) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == n) return text.substr(0, i);
            ++chars;
        }
    }
    return text;
}

std::size_t char_count(std::string_view text) {
    std::size_t chars = 0;
    for (const char c : text) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return chars;
}

message::Unhandled unhandled(const WsEnvelope& envelope) {
    return message::Unhandled{envelope.type, to_json_value(envelope.body)};
}

void log_raw_body(std::string_view type, const WsEnvelope& envelope) {
    if (debug()) log("[ws] {} raw body: {}", type, compact_json_text(envelope.body));
}

StreamMessage accounts(const WsEnvelope& envelope) {
    auto body = read_record<AccountsBody>(envelope.body);
    if (!body) {
        log("[ws] Failed to parse ACCOUNTS body: {}", body.error().text());
        return unhandled(envelope);
    }
    message::Accounts m;
    if (body->current_account) m.current = to_account(std::move(*body->current_account));
    m.available.reserve(body->available_accounts.size());
    for (DxTradeAccount& a : body->available_accounts) m.available.push_back(to_account(std::move(a)));
    return m;
}

StreamMessage account_switched(const WsEnvelope& envelope) {
    std::string id;
    simdjson::dom::object obj;
    if (envelope.body.get(obj) == simdjson::SUCCESS) {
        std::string_view text;
        if (obj["accountId"].get(text) == simdjson::SUCCESS) id = text;
    }
    log("[ws] ACCOUNT_SWITCHED to {}", id);
    return message::AccountSwitched{std::move(id)};
}

StreamMessage account_metrics(const WsEnvelope& envelope, std::string account) {
    auto body = read_record<AccountMetricsBody>(envelope.body);
    if (!body) {
        log("[ws] Failed to parse ACCOUNT_METRICS body: {}", body.error().text());
        return unhandled(envelope);
    }
    if (!body->all_metrics) return unhandled(envelope);
    return message::AccountMetrics{std::move(*body->all_metrics), std::move(account)};
}

StreamMessage orders(const WsEnvelope& envelope, std::string account) {
    log_raw_body("ORDERS", envelope);
    auto list = read_list<Order>(envelope.body);
    if (!list) {
        log("[ws] Failed to parse ORDERS body: {}", list.error().text());
        return unhandled(envelope);
    }
    for (Order& o : *list) normalize_order(o, account);
    return message::Orders{std::move(account), std::move(*list)};
}

StreamMessage positions(const WsEnvelope& envelope, std::string account) {
    log_raw_body("POSITIONS", envelope);
    auto list = read_list<Position>(envelope.body);
    if (!list) {
        log("[ws] Failed to parse POSITIONS body: {}", list.error().text());
        return unhandled(envelope);
    }
    return message::Positions{std::move(account), std::move(*list)};
}

StreamMessage quotes(const WsEnvelope& envelope) {
    auto list = read_list<QuoteWire>(envelope.body);
    if (!list) {
        log("[ws] Failed to parse QUOTE body: {}", list.error().text());
        return unhandled(envelope);
    }
    message::Quotes m;
    m.quotes.reserve(list->size());
    for (QuoteWire& w : *list) {
        if (!w.symbol) continue;
        m.quotes.push_back(Quote{w.bid, w.ask, w.mark_price, w.date, std::move(*w.symbol)});
    }
    return m;
}

StreamMessage trades(const WsEnvelope& envelope) {
    auto list = read_list<TradeWire>(envelope.body);
    if (!list) {
        log("[ws] Failed to parse TRADE body: {}", list.error().text());
        return unhandled(envelope);
    }
    message::Trades m;
    m.quotes.reserve(list->size());
    for (TradeWire& w : *list) {
        if (!w.symbol) continue;
        m.quotes.push_back(Quote{std::nullopt, std::nullopt, w.last, w.time, std::move(*w.symbol)});
    }
    return m;
}

StreamMessage summaries(const WsEnvelope& envelope) {
    auto list = read_list<SummaryWire>(envelope.body);
    if (!list) {
        log("[ws] Failed to parse SUMMARY body: {}", list.error().text());
        return unhandled(envelope);
    }
    return message::Summaries{};
}

StreamMessage short_locate_destinations(const WsEnvelope& envelope) {
    auto body = read_record<ShortLocateDestinationsBody>(envelope.body);
    if (!body) {
        log("[ws] Failed to parse SHORT_LOCATE_DESTINATIONS body: {}", body.error().text());
        return unhandled(envelope);
    }
    return message::ShortLocateDestinations{std::move(body->destination_codes)};
}

StreamMessage short_locate_orders(const WsEnvelope& envelope) {
    log_raw_body("SHORT_LOCATE_ORDER", envelope);
    auto list = read_list<ShortLocateOrderWire>(envelope.body);
    if (!list) {
        log("[ws] Failed to parse SHORT_LOCATE_ORDER body: {}", list.error().text());
        return unhandled(envelope);
    }
    message::ShortLocateOrders m;
    m.requests.reserve(list->size());
    for (const ShortLocateOrderWire& w : *list) m.requests.push_back(to_request(w));
    return m;
}

StreamMessage short_locate_update(const WsEnvelope& envelope) {
    log_raw_body(envelope.type, envelope);
    auto body = read_record<ShortLocateUpdateBody>(envelope.body);
    if (!body) {
        log("[ws] Failed to parse {} body: {}", envelope.type, body.error().text());
        return unhandled(envelope);
    }
    auto request = to_request(*body);
    if (!request) {
        log("[ws] Failed to convert {} body to ShortLocateRequest", envelope.type);
        return unhandled(envelope);
    }
    return message::ShortLocateUpdate{std::move(*request)};
}

StreamMessage instruments(const WsEnvelope& envelope) {
    auto list = read_list<Instrument>(envelope.body);
    if (!list) {
        log("[ws] Failed to parse INSTRUMENTS body: {}", list.error().text());
        return unhandled(envelope);
    }
    return message::Instruments{std::move(*list)};
}

StreamMessage default_routes(const WsEnvelope& envelope) {
    auto body = read_record<DefaultRoutesBody>(envelope.body);
    if (!body) {
        log("[ws] Failed to parse ZAZO_DEFAULT_BROKERAGE_ROUTING: {}", body.error().text());
        return unhandled(envelope);
    }
    if (debug()) log("[ws] DEFAULT_ROUTES: {}", debug_form::map(body->default_routes));
    return message::DefaultRoutes{std::move(body->default_routes)};
}

StreamMessage user_settings(const WsEnvelope& envelope) {
    auto body = read_record<UserSettingsBody>(envelope.body);
    if (!body) {
        log("[ws] Failed to parse USER_SETTINGS: {}", body.error().text());
        return unhandled(envelope);
    }
    log("[ws] USER_SETTINGS: {} keys", body->settings.size());
    return message::UserSettings{std::move(body->settings)};
}

}  // namespace

void normalize_order(Order& o, const std::string& envelope_account) {
    if (!o.account && !envelope_account.empty()) o.account = envelope_account;
    if (!o.instrument && o.instruments && o.instruments->is_object() && !o.instruments->empty()) {
        o.instrument = o.instruments->begin().key();  // members are held in ascending byte order
    }
    if (!o.side && o.quantity) o.side = *o.quantity < 0 ? "SELL" : "BUY";
    if (!o.tif) o.tif = o.time_in_force;
    if (!o.issue_time && o.created_time) o.issue_time = format_stream_time(*o.created_time);
    if (!o.transaction_time) {
        if (o.last_fill_time) {
            o.transaction_time = format_stream_time(*o.last_fill_time);
        } else if (o.modified_time) {
            o.transaction_time = format_stream_time(*o.modified_time);
        }
    }
}

StreamMessage dispatch(const WsEnvelope& envelope) {
    const std::string& type = envelope.type;
    if (type == "ACCOUNTS") return accounts(envelope);
    if (type == "ACCOUNT_SWITCHED") return account_switched(envelope);
    if (type == "ACCOUNT_METRICS") return account_metrics(envelope, text_form(envelope.account_id));
    if (type == "ORDERS") return orders(envelope, text_form(envelope.account_id));
    if (type == "POSITIONS") return positions(envelope, text_form(envelope.account_id));
    if (type == "QUOTE") return quotes(envelope);
    if (type == "TRADE") return trades(envelope);
    if (type == "SUMMARY") return summaries(envelope);
    if (type == "SHORT_LOCATE_DESTINATIONS") return short_locate_destinations(envelope);
    if (type == "SHORT_LOCATE_ORDER") return short_locate_orders(envelope);
    if (type == "SHORT_LOCATE_UPDATE" || type == "SHORT_LOCATE_QUOTE" || type == "SHORT_LOCATE_STATUS" ||
        type == "SHORT_LOCATE_REQUEST") {
        return short_locate_update(envelope);
    }
    if (type == "INSTRUMENTS") return instruments(envelope);
    if (type == "ZAZO_DEFAULT_BROKERAGE_ROUTING") return default_routes(envelope);
    if (type == "USER_SETTINGS") return user_settings(envelope);
    return unhandled(envelope);
}

std::vector<BrokerEvent> to_events(StreamMessage message) {
    std::vector<BrokerEvent> events;
    std::visit(
        [&events](auto&& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, message::Accounts>) {
                events.emplace_back(event::Accounts{std::move(m.available), std::move(m.current)});
            } else if constexpr (std::is_same_v<M, message::AccountSwitched>) {
                events.emplace_back(event::AccountSwitched{std::move(m.account_id)});
            } else if constexpr (std::is_same_v<M, message::AccountMetrics>) {
                events.emplace_back(event::AccountMetrics{std::move(m.metrics), std::move(m.account_id)});
            } else if constexpr (std::is_same_v<M, message::Orders>) {
                events.emplace_back(event::Orders{std::move(m.account_id), std::move(m.orders)});
            } else if constexpr (std::is_same_v<M, message::Positions>) {
                events.emplace_back(event::Positions{std::move(m.account_id), std::move(m.positions)});
            } else if constexpr (std::is_same_v<M, message::Instruments>) {
                events.emplace_back(event::Instruments{std::move(m.instruments)});
            } else if constexpr (std::is_same_v<M, message::Quotes> || std::is_same_v<M, message::Trades> ||
                                 std::is_same_v<M, message::Summaries>) {
                events.reserve(m.quotes.size());
                for (Quote& q : m.quotes) events.emplace_back(event::PriceUpdate{std::move(q)});
            } else if constexpr (std::is_same_v<M, message::ShortLocateDestinations>) {
                events.emplace_back(event::ShortLocateDestinations{std::move(m.destinations)});
            } else if constexpr (std::is_same_v<M, message::ShortLocateUpdate>) {
                events.emplace_back(event::ShortLocateUpdate{std::move(m.request)});
            } else if constexpr (std::is_same_v<M, message::ShortLocateOrders>) {
                events.reserve(m.requests.size());
                for (ShortLocateRequest& r : m.requests) events.emplace_back(event::ShortLocateUpdate{std::move(r)});
            } else if constexpr (std::is_same_v<M, message::DefaultRoutes>) {
                events.emplace_back(event::DefaultRoutes{std::move(m.routes)});
            } else if constexpr (std::is_same_v<M, message::UserSettings>) {
                events.emplace_back(event::UserSettings{std::move(m.settings)});
            } else {
                static_assert(std::is_same_v<M, message::Unhandled>);
                if (debug()) {
                    const std::string body = m.body.dump();
                    log("[ws] Unhandled message type={} body={}", m.type, first_chars(body, 200));
                }
            }
        },
        std::move(message));
    return events;
}

std::optional<StreamMessage> read_stream_message(std::string_view text) { return read_stream_message(text, 0); }

namespace {

// Parses a message text into its envelope with the debug lines of read_stream_message.
std::optional<WsEnvelope> logged_envelope(std::string_view text, std::size_t room_after) {
    auto envelope = parse_envelope(text, room_after);
    if (!envelope) {
        if (text.find('{') != std::string_view::npos) {
            log("[ws] Failed to parse envelope: {} | raw: {}", envelope.error().text(), first_chars(text, 300));
        } else {
            log("[ws] Non-JSON frame part ({} chars): {}", char_count(text), first_chars(text, 200));
        }
        return std::nullopt;
    }
    if (debug()) log("[ws] Got message type={} accountId={}", envelope->type, compact_json_text(envelope->account_id));
    return std::move(*envelope);
}

// Price messages are most of the stream: their events are made straight from the body, without
// the typed message in between. False (and no events) when the body cannot be read; the caller
// then takes the ordinary path, which reports it.
template <class Wire>
bool price_events(const WsEnvelope& envelope, std::vector<BrokerEvent>& events) {
    simdjson::dom::array items;
    if (envelope.body.get(items) != simdjson::SUCCESS) return false;
    const std::size_t start = events.size();
    if (const std::size_t n = items.size(); events.capacity() - start < n) {
        events.reserve(std::max(start + n, 2 * events.capacity()));
    }
    for (element item : items) {
        auto w = read_record<Wire>(item);
        if (!w) {
            events.erase(events.begin() + static_cast<std::ptrdiff_t>(start), events.end());
            return false;
        }
        if (!w->symbol) continue;
        if constexpr (std::is_same_v<Wire, QuoteWire>) {
            events.emplace_back(event::PriceUpdate{Quote{w->bid, w->ask, w->mark_price, w->date, std::move(*w->symbol)}});
        } else {
            events.emplace_back(
                event::PriceUpdate{Quote{std::nullopt, std::nullopt, w->last, w->time, std::move(*w->symbol)}});
        }
    }
    return true;
}

}  // namespace

std::optional<StreamMessage> read_stream_message(std::string_view text, std::size_t room_after) {
    auto envelope = logged_envelope(text, room_after);
    if (!envelope) return std::nullopt;
    StreamMessage message = dispatch(*envelope);
    // The message holds copies of everything it needs: the parser's memory can go.
    trim_envelope_parser();
    return message;
}

namespace {

// Moves `events` to the end of `out` (taking their memory when `out` has too little of its own).
void append_events(std::vector<BrokerEvent>& out, std::vector<BrokerEvent>&& events) {
    if (out.empty() && out.capacity() < events.size()) {
        out = std::move(events);
    } else {
        out.insert(out.end(), std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
    }
}

// message_tree_events, appending to `out`; true for a readable ACCOUNTS message.
bool append_tree_events(std::string_view text, std::size_t room_after, std::vector<BrokerEvent>& out) {
    auto envelope = logged_envelope(text, room_after);
    if (!envelope) return false;
    if ((envelope->type == "QUOTE" && price_events<QuoteWire>(*envelope, out)) ||
        (envelope->type == "TRADE" && price_events<TradeWire>(*envelope, out))) {
        trim_envelope_parser();
        return false;
    }
    StreamMessage message = dispatch(*envelope);
    trim_envelope_parser();
    const bool accounts = std::holds_alternative<message::Accounts>(message);
    append_events(out, to_events(std::move(message)));
    return accounts;
}

}  // namespace

MessageEvents message_events(std::string_view text) { return message_events(text, 0); }

MessageEvents message_events(std::string_view text, std::size_t room_after) {
    MessageEvents out;
    out.accounts = append_message_events(text, room_after, out.events);
    return out;
}

bool append_message_events(std::string_view text, std::size_t room_after, std::vector<BrokerEvent>& out) {
    if (append_price_text_events(text, out)) return false;
    if (auto read = on_demand_events(text, room_after)) {
        append_events(out, std::move(read->events));
        return read->accounts;
    }
    return append_tree_events(text, room_after, out);
}

MessageEvents message_tree_events(std::string_view text, std::size_t room_after) {
    MessageEvents out;
    out.accounts = append_tree_events(text, room_after, out.events);
    return out;
}

void apply_stream_message(AccountState& state, StreamMessage message) {
    for (BrokerEvent& e : to_events(std::move(message))) state.apply(std::move(e));
}

}  // namespace quennet::dxtrade
