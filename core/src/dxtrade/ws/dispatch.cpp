// A stream message text on its way to events: the envelope parse, the body reader its type
// names, and the events of the typed message.
#include "dxtrade/ws/dispatch.hpp"

#include <array>
#include <type_traits>

#include <fmt/format.h>

#include "dxtrade/ws/bodies.hpp"
#include "dxtrade/ws/conversion.hpp"
#include "dxtrade/ws/stream_time.hpp"
#include "model/json_reader.hpp"
#include "model/utf8.hpp"
#include "platform/diag.hpp"
#include "state/debug_form.hpp"

namespace quennet {
namespace detail {

template <>
struct RecordSchema<dxtrade::WsEnvelope> {
    using E = dxtrade::WsEnvelope;
    static constexpr std::string_view name = "WsEnvelope";
    static constexpr bool positional = true;
    static constexpr std::array members{
        member<&E::type, Text>("type", Presence::Required),
        member<&E::account_id, Raw>("accountId", Presence::Default),
        member<&E::body, Raw>("body", Presence::Default),
    };
};

}  // namespace detail

namespace dxtrade {
namespace {

bool debug() { return diag::on(diag::Switch::Debug); }

// --- the envelope ------------------------------------------------------------------------------

// Room the thread's parser keeps for ordinary messages; it grows for bigger ones and is cut back
// to this by trim_envelope_parser.
constexpr std::size_t kEnvelopeParserCapacity = 64 * 1024;

simdjson::dom::parser& envelope_parser() {
    thread_local simdjson::dom::parser parser = [] {
        simdjson::dom::parser p;
        if (p.allocate(kEnvelopeParserCapacity, kMaxJsonDepth) != simdjson::SUCCESS) {
            // Out of memory: the parse reports it.
        }
        return p;
    }();
    return parser;
}

// --- body readers, one per message type ----------------------------------------------------------

// Elements of a list body (0 for anything else), to size a record list before it is read.
std::size_t list_size(simdjson::dom::element body) {
    simdjson::dom::array items;
    return body.get(items) == simdjson::SUCCESS ? items.size() : 0;
}

message::Unhandled unhandled(const WsEnvelope& envelope) {
    return message::Unhandled{envelope.type, to_json_value(envelope.body)};
}

void log_raw_body(std::string_view type, const WsEnvelope& envelope) {
    if (debug()) diag::debug("[ws] {} raw body: {}", type, compact_json_text(envelope.body));
}

StreamMessage accounts(const WsEnvelope& envelope) {
    auto body = read_record<AccountsBody>(envelope.body);
    if (!body) {
        diag::debug("[ws] Failed to parse ACCOUNTS body: {}", body.error().text());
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
    diag::debug("[ws] ACCOUNT_SWITCHED to {}", id);
    return message::AccountSwitched{std::move(id)};
}

StreamMessage account_metrics(const WsEnvelope& envelope) {
    auto body = read_record<AccountMetricsBody>(envelope.body);
    if (!body) {
        diag::debug("[ws] Failed to parse ACCOUNT_METRICS body: {}", body.error().text());
        return unhandled(envelope);
    }
    if (!body->all_metrics) return unhandled(envelope);
    return message::AccountMetrics{std::move(*body->all_metrics), text_form(envelope.account_id)};
}

StreamMessage orders(const WsEnvelope& envelope) {
    log_raw_body("ORDERS", envelope);
    const std::string account = text_form(envelope.account_id);
    message::Orders m{account, {}};
    m.orders.reserve(list_size(envelope.body));
    auto read = detail::read_each<Order>(envelope.body, [&](Order&& o) {
        normalize_order(o, account);
        m.orders.push_back(std::move(o));
    });
    if (!read) {
        diag::debug("[ws] Failed to parse ORDERS body: {}", read.error().text());
        return unhandled(envelope);
    }
    return m;
}

StreamMessage positions(const WsEnvelope& envelope) {
    log_raw_body("POSITIONS", envelope);
    auto list = read_list<Position>(envelope.body);
    if (!list) {
        diag::debug("[ws] Failed to parse POSITIONS body: {}", list.error().text());
        return unhandled(envelope);
    }
    return message::Positions{text_form(envelope.account_id), std::move(*list)};
}

// Price lists become quotes straight from the parsed body; records without a symbol are skipped.
StreamMessage quotes(const WsEnvelope& envelope) {
    message::Quotes m;
    m.quotes.reserve(list_size(envelope.body));
    auto read = detail::read_each<QuoteWire>(envelope.body, [&m](QuoteWire&& w) {
        if (w.symbol) m.quotes.push_back(Quote{w.bid, w.ask, w.mark_price, w.date, std::move(*w.symbol)});
    });
    if (!read) {
        diag::debug("[ws] Failed to parse QUOTE body: {}", read.error().text());
        return unhandled(envelope);
    }
    return m;
}

StreamMessage trades(const WsEnvelope& envelope) {
    message::Trades m;
    m.quotes.reserve(list_size(envelope.body));
    auto read = detail::read_each<TradeWire>(envelope.body, [&m](TradeWire&& w) {
        if (w.symbol) m.quotes.push_back(Quote{std::nullopt, std::nullopt, w.last, w.time, std::move(*w.symbol)});
    });
    if (!read) {
        diag::debug("[ws] Failed to parse TRADE body: {}", read.error().text());
        return unhandled(envelope);
    }
    return m;
}

StreamMessage summaries(const WsEnvelope& envelope) {
    auto read = detail::read_each<SummaryWire>(envelope.body, [](SummaryWire&&) {});
    if (!read) {
        diag::debug("[ws] Failed to parse SUMMARY body: {}", read.error().text());
        return unhandled(envelope);
    }
    return message::Summaries{};
}

StreamMessage short_locate_destinations(const WsEnvelope& envelope) {
    auto body = read_record<ShortLocateDestinationsBody>(envelope.body);
    if (!body) {
        diag::debug("[ws] Failed to parse SHORT_LOCATE_DESTINATIONS body: {}", body.error().text());
        return unhandled(envelope);
    }
    return message::ShortLocateDestinations{std::move(body->destination_codes)};
}

StreamMessage short_locate_orders(const WsEnvelope& envelope) {
    log_raw_body("SHORT_LOCATE_ORDER", envelope);
    message::ShortLocateOrders m;
    m.requests.reserve(list_size(envelope.body));
    auto read = detail::read_each<ShortLocateOrderWire>(
        envelope.body, [&m](ShortLocateOrderWire&& w) { m.requests.push_back(to_request(w)); });
    if (!read) {
        diag::debug("[ws] Failed to parse SHORT_LOCATE_ORDER body: {}", read.error().text());
        return unhandled(envelope);
    }
    return m;
}

StreamMessage short_locate_update(const WsEnvelope& envelope) {
    log_raw_body(envelope.type, envelope);
    auto body = read_record<ShortLocateUpdateBody>(envelope.body);
    if (!body) {
        diag::debug("[ws] Failed to parse {} body: {}", envelope.type, body.error().text());
        return unhandled(envelope);
    }
    auto request = to_request(*body);
    if (!request) {
        diag::debug("[ws] Failed to convert {} body to ShortLocateRequest", envelope.type);
        return unhandled(envelope);
    }
    return message::ShortLocateUpdate{std::move(*request)};
}

StreamMessage instruments(const WsEnvelope& envelope) {
    auto list = read_list<Instrument>(envelope.body);
    if (!list) {
        diag::debug("[ws] Failed to parse INSTRUMENTS body: {}", list.error().text());
        return unhandled(envelope);
    }
    return message::Instruments{std::move(*list)};
}

StreamMessage default_routes(const WsEnvelope& envelope) {
    auto body = read_record<DefaultRoutesBody>(envelope.body);
    if (!body) {
        diag::debug("[ws] Failed to parse ZAZO_DEFAULT_BROKERAGE_ROUTING: {}", body.error().text());
        return unhandled(envelope);
    }
    if (debug()) diag::debug("[ws] DEFAULT_ROUTES: {}", debug_form::map(body->default_routes));
    return message::DefaultRoutes{std::move(body->default_routes)};
}

StreamMessage user_settings(const WsEnvelope& envelope) {
    auto body = read_record<UserSettingsBody>(envelope.body);
    if (!body) {
        diag::debug("[ws] Failed to parse USER_SETTINGS: {}", body.error().text());
        return unhandled(envelope);
    }
    diag::debug("[ws] USER_SETTINGS: {} keys", body->settings.size());
    return message::UserSettings{std::move(body->settings)};
}

// The one table from message type to body reader; price messages, most of the stream, first.
struct BodyReader {
    std::string_view type;
    StreamMessage (*read)(const WsEnvelope&);
};
constexpr std::array kBodyReaders{
    BodyReader{"QUOTE", quotes},
    BodyReader{"TRADE", trades},
    BodyReader{"SUMMARY", summaries},
    BodyReader{"ACCOUNTS", accounts},
    BodyReader{"ACCOUNT_SWITCHED", account_switched},
    BodyReader{"ACCOUNT_METRICS", account_metrics},
    BodyReader{"ORDERS", orders},
    BodyReader{"POSITIONS", positions},
    BodyReader{"INSTRUMENTS", instruments},
    BodyReader{"SHORT_LOCATE_DESTINATIONS", short_locate_destinations},
    BodyReader{"SHORT_LOCATE_ORDER", short_locate_orders},
    BodyReader{"SHORT_LOCATE_UPDATE", short_locate_update},
    BodyReader{"SHORT_LOCATE_QUOTE", short_locate_update},
    BodyReader{"SHORT_LOCATE_STATUS", short_locate_update},
    BodyReader{"SHORT_LOCATE_REQUEST", short_locate_update},
    BodyReader{"ZAZO_DEFAULT_BROKERAGE_ROUTING", default_routes},
    BodyReader{"USER_SETTINGS", user_settings},
};

}  // namespace

simdjson::dom::element json_null() {
    static simdjson::dom::parser parser;
    static const simdjson::dom::element null_value = parser.parse(std::string_view("null")).value_unsafe();
    return null_value;
}

ReadResult<WsEnvelope> parse_envelope(simdjson::padded_string_view text) {
    const bool copy = text.padding() < simdjson::SIMDJSON_PADDING;
    auto parsed = envelope_parser().parse(text.data(), text.size(), copy);
    if (parsed.error() != simdjson::SUCCESS) {
        return std::unexpected(ReadError{simdjson::error_message(parsed.error()), {}});
    }
    return detail::read_record_value<WsEnvelope>(parsed.value_unsafe());
}

ReadResult<WsEnvelope> parse_envelope(std::string_view text) {
    return parse_envelope(simdjson::padded_string_view(text, text.size()));
}

void trim_envelope_parser() {
    simdjson::dom::parser& parser = envelope_parser();
    if (parser.capacity() <= kEnvelopeParserCapacity) return;
    if (parser.allocate(kEnvelopeParserCapacity, kMaxJsonDepth) != simdjson::SUCCESS) {
        // Out of memory: the next parse reports it.
    }
}

std::string text_form(simdjson::dom::element value) { return value_text(value); }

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
    for (const BodyReader& reader : kBodyReaders) {
        if (reader.type == envelope.type) return reader.read(envelope);
    }
    return unhandled(envelope);
}

void to_events(StreamMessage message, std::vector<BrokerEvent>& events) {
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
                for (Quote& q : m.quotes) events.emplace_back(event::PriceUpdate{std::move(q)});
            } else if constexpr (std::is_same_v<M, message::ShortLocateDestinations>) {
                events.emplace_back(event::ShortLocateDestinations{std::move(m.destinations)});
            } else if constexpr (std::is_same_v<M, message::ShortLocateUpdate>) {
                events.emplace_back(event::ShortLocateUpdate{std::move(m.request)});
            } else if constexpr (std::is_same_v<M, message::ShortLocateOrders>) {
                for (ShortLocateRequest& r : m.requests) events.emplace_back(event::ShortLocateUpdate{std::move(r)});
            } else if constexpr (std::is_same_v<M, message::DefaultRoutes>) {
                events.emplace_back(event::DefaultRoutes{std::move(m.routes)});
            } else if constexpr (std::is_same_v<M, message::UserSettings>) {
                events.emplace_back(event::UserSettings{std::move(m.settings)});
            } else {
                static_assert(std::is_same_v<M, message::Unhandled>);
                if (debug()) {
                    const std::string body = m.body.dump();
                    diag::debug("[ws] Unhandled message type={} body={}", m.type, utf8::first_chars(body, 200));
                }
            }
        },
        std::move(message));
}

std::vector<BrokerEvent> to_events(StreamMessage message) {
    std::vector<BrokerEvent> events;
    to_events(std::move(message), events);
    return events;
}

std::optional<StreamMessage> read_stream_message(simdjson::padded_string_view text) {
    auto envelope = parse_envelope(text);
    if (!envelope) {
        if (text.find('{') != std::string_view::npos) {
            diag::debug("[ws] Failed to parse envelope: {} | raw: {}", envelope.error().text(), utf8::first_chars(text, 300));
        } else {
            diag::debug("[ws] Non-JSON frame part ({} chars): {}", utf8::char_count(text), utf8::first_chars(text, 200));
        }
        return std::nullopt;
    }
    if (debug()) diag::debug("[ws] Got message type={} accountId={}", envelope->type, compact_json_text(envelope->account_id));
    StreamMessage message = dispatch(*envelope);
    // The message holds copies of everything it needs: the parser's memory can go.
    trim_envelope_parser();
    return message;
}

std::optional<StreamMessage> read_stream_message(std::string_view text) {
    return read_stream_message(simdjson::padded_string_view(text, text.size()));
}

MessageEvents message_events(std::string_view text) {
    MessageEvents out;
    if (std::optional<StreamMessage> message = read_stream_message(text)) {
        out.accounts = std::holds_alternative<message::Accounts>(*message);
        to_events(std::move(*message), out.events);
    }
    return out;
}

void apply_stream_message(AccountState& state, StreamMessage message) {
    for (BrokerEvent& e : to_events(std::move(message))) state.apply(std::move(e));
}

}  // namespace dxtrade
}  // namespace quennet
