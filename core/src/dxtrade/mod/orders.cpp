// Order entry: place an order (pre-check, then the order), cancel an order, close a position.

#include "dxtrade/mod/orders.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_generators.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dxtrade/mod/connector.hpp"
#include "model/json_reader.hpp"
#include "model/utf8.hpp"
#include "net/http_client.hpp"
#include "platform/diag.hpp"

namespace quennet {

QUENNET_DECLARE_RECORD_READERS(dxtrade::OrderAnswer)

namespace detail {

// A non-empty string as it is, an integer as its decimal text; nothing for any other value.
struct OrderIdText {
    static ReadStatus read(Element e, std::optional<std::string>& out) {
        out.reset();
        switch (e.type()) {
            case simdjson::dom::element_type::STRING:
                if (const std::string_view text = e.get_string().value_unsafe(); !text.empty()) out.emplace(text);
                break;
            case simdjson::dom::element_type::INT64:
            case simdjson::dom::element_type::UINT64: out = value_text(e); break;
            default: break;
        }
        return {};
    }
};

// Of a member given twice, the last counts, as in the answer read as a map.
template <>
struct RecordSchema<dxtrade::OrderAnswer> {
    static constexpr std::string_view name = "OrderAnswer";
    static constexpr bool positional = false;
    static constexpr bool last_of_repeated = true;
    static constexpr std::array members{
        member<&dxtrade::OrderAnswer::order_id, OrderIdText>("orderId"),
        member<&dxtrade::OrderAnswer::order_chain_id, OrderIdText>("orderChainId"),
    };
};

}  // namespace detail

QUENNET_DEFINE_RECORD_READERS(dxtrade::OrderAnswer)

namespace dxtrade {

namespace {

using nlohmann::json;

const std::string kPreCheckPath = "/api/prospectiveMetrics/orders/single";
const std::string kOrderPath = "/api/orders/single";

boost::uuids::uuid fresh_uuid() {
    thread_local boost::uuids::random_generator generator;
    return generator();
}

// SELL makes the quantity negative, every other side positive. Whole non-zero quantities go out
// as integers (clamped to the 64-bit range); the rest as floating point, or null when not finite.
json signed_quantity(std::string_view side, double quantity) {
    const double magnitude = std::fabs(quantity);
    const double value = side == "SELL" ? -magnitude : magnitude;
    if (!std::isfinite(value)) return nullptr;
    if (quantity != 0 && std::trunc(value) == value) {
        constexpr double kLimit = 9223372036854775808.0;  // 2^63
        if (value >= kLimit) return std::numeric_limits<std::int64_t>::max();
        if (value <= -kLimit) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(value);
    }
    return value;
}

// Compact text; a string that is not valid UTF-8 makes it "<serialize error: ...>".
template <class Json>
std::string serialize(const Json& value) {
    try {
        return value.dump();
    } catch (const nlohmann::json::exception& e) {
        return fmt::format("<serialize error: {}>", e.what());
    }
}

}  // namespace

Status check_order_side(std::string_view side) {
    if (side == "BUY" || side == "SELL") return {};
    return fail(CoreError::config(fmt::format("Invalid order side: {}", side)));
}

int request_number(const std::array<std::uint8_t, 16>& uuid_bytes) {
    std::uint64_t rest = 0;
    for (std::uint8_t b : uuid_bytes) rest = (rest * 256 + b) % 9000;
    return static_cast<int>(rest) + 1000;
}

std::string request_id(std::string_view suffix) {
    const boost::uuids::uuid u = fresh_uuid();
    std::array<std::uint8_t, 16> bytes{};
    std::copy(u.begin(), u.end(), bytes.begin());
    return fmt::format("gwt-uid-{}-{}", request_number(bytes), suffix);
}

std::string random_uuid_text() { return boost::uuids::to_string(fresh_uuid()); }

std::optional<std::int64_t> parse_instrument_id(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.empty() || text.front() == '-') return std::nullopt;
    }
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::string order_payload(const OrderTicket& ticket, std::string_view account_id,
                          const std::optional<std::string>& route, std::string_view request_id) {
    json leg = json::object();
    if (ticket.instrument_id)
        if (auto id = parse_instrument_id(*ticket.instrument_id)) leg["instrumentId"] = *id;
    leg["positionEffect"] = std::string(ticket.position_effect.value_or("OPENING"));
    leg["ratioQuantity"] = 1;
    leg["symbol"] = std::string(ticket.symbol);

    json payload = json::object();
    payload["accountId"] = std::string(account_id);
    payload["directExchange"] = false;
    payload["legs"] = json::array({std::move(leg)});
    if ((ticket.order_type == "LIMIT" || ticket.order_type == "STOP_LIMIT") && ticket.limit_price)
        payload["limitPrice"] = *ticket.limit_price;
    payload["orderSide"] = std::string(ticket.side);
    payload["orderType"] = std::string(ticket.order_type);
    payload["quantity"] = signed_quantity(ticket.side, ticket.quantity);
    payload["requestId"] = std::string(request_id);
    if (route) payload["route"] = *route;
    payload["timeInForce"] = std::string(ticket.time_in_force);
    return serialize(payload);
}

std::string close_position_body(const std::optional<std::string>& account_id, std::string_view position_code,
                                std::string_view symbol, std::string_view request_id) {
    nlohmann::ordered_json key = nlohmann::ordered_json::object();
    if (account_id) key["accountId"] = *account_id;
    key["positionCode"] = std::string(position_code);
    key["symbol"] = std::string(symbol);
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["positionKey"] = std::move(key);
    body["requestId"] = std::string(request_id);
    return serialize(body);
}

std::optional<std::string> answered_order_id(std::string_view body) {
    auto parsed = parse_json(utf8::without_bom(body));
    if (!parsed) return std::nullopt;
    OrderAnswer answer;
    if (!read_record_into<OrderAnswer>(*parsed, answer)) return std::nullopt;
    return answer.order_id ? std::move(answer.order_id) : std::move(answer.order_chain_id);
}

// ---- the connector's order operations ----

Result<net::HttpResponse> DxTradeConnector::send_once(net::HttpRequest request) const {
    request.at_most_once = true;
    auto answer = agent_.send(request);
    if (!answer) {
        const net::HttpError& error = answer.error();
        const ErrorStep step = error.kind == net::HttpError::Kind::Status
                                   ? (error.response.status < 500 ? ErrorStep::BrokerRejected : ErrorStep::OrderStateUnknown)
                                   : (error.may_have_been_sent ? ErrorStep::OrderStateUnknown : ErrorStep::Connection);
        return fail(net::to_core_error(error).at_step(step));
    }
    // A redirect is not followed, so the request's fate is unknown.
    if (answer->status < 200 || answer->status >= 300) {
        return fail(CoreError::http(fmt::format("HTTP {} from {}: {}", answer->status, answer->url, answer->body),
                                    answer->status)
                        .at_step(ErrorStep::OrderStateUnknown));
    }
    return std::move(*answer);
}

std::string DxTradeConnector::single_order_payload(const OrderTicket& ticket, std::string_view request_id) const {
    return order_payload(ticket, account_id().value_or(""), default_route_, request_id);
}

Result<std::optional<OrderCheck>> DxTradeConnector::check_order(const OrderTicket& ticket) {
    if (auto checked = check_order_side(ticket.side); !checked) return fail(checked.error());
    std::string id = ticket.request_id ? std::string(*ticket.request_id) : request_id(tracking_id_);
    auto answer =
        agent_.send({"POST", base_url_ + kPreCheckPath, rest_headers(), single_order_payload(ticket, id)});
    if (!answer) return fail(net::to_core_error(answer.error()));
    return OrderCheck{.answer = std::move(answer->body), .request_id = std::move(id)};
}

Result<PlacedOrder> DxTradeConnector::send_order(const OrderTicket& ticket) {
    if (auto checked = check_order_side(ticket.side); !checked) return fail(checked.error());
    std::string id = ticket.request_id ? std::string(*ticket.request_id) : request_id(tracking_id_);
    auto answer = send_once({"POST", base_url_ + kOrderPath, rest_headers(), single_order_payload(ticket, id)});
    if (!answer) return fail(std::move(answer.error()));
    auto order_id = answered_order_id(answer->body);
    return PlacedOrder{.answer = std::move(answer->body),
                       .order_id = std::move(order_id),
                       .request_id = std::move(id),
                       .on_wire = answer->sent_at};
}

Result<std::string> DxTradeConnector::place_order(std::string_view symbol, std::string_view side,
                                                  std::string_view order_type, double quantity,
                                                  std::optional<double> limit_price, std::string_view time_in_force,
                                                  std::optional<std::string_view> position_effect,
                                                  std::optional<std::string_view> instrument_id) {
    if (auto checked = check_order_side(side); !checked) return fail(checked.error());
    const std::string id = request_id(tracking_id_);
    const OrderTicket ticket{symbol, side, order_type, quantity, limit_price, time_in_force, position_effect,
                             instrument_id, id};
    std::string payload = single_order_payload(ticket, id);
    diag::line(diag::Switch::Always, "[order] payload: {}", payload);

    net::HeaderList headers = rest_headers();
    const std::string check_url = base_url_ + kPreCheckPath;
    diag::line(diag::Switch::Always, "[order] POST {} (pre-check)", check_url);
    if (auto checked = agent_.send({"POST", check_url, headers, payload}))
        diag::line(diag::Switch::Always, "[order] pre-check response: {:.500}", checked->body);
    else
        diag::line(diag::Switch::Always, "[order] pre-check failed (continuing): {}", checked.error().description);

    const std::string order_url = base_url_ + kOrderPath;
    diag::line(diag::Switch::Always, "[order] POST {} (order)", order_url);
    auto answer = send_once({"POST", order_url, std::move(headers), std::move(payload)});
    if (!answer) return fail(std::move(answer.error()));
    return std::move(answer->body);
}

Result<PlacedOrder> DxTradeConnector::send_cancel(std::string_view account_id, std::string_view order_id) {
    const std::string url = fmt::format("{}/api/orders/cancel?accountId={}&orderChainId={}", base_url_,
                                        net::percent_encode(account_id), net::percent_encode(order_id));
    auto answer = send_once({"DELETE", url, rest_headers(), std::nullopt});
    if (!answer) return fail(std::move(answer.error()));
    return PlacedOrder{.answer = std::move(answer->body),
                       .order_id = std::string(order_id),
                       .request_id = {},
                       .on_wire = answer->sent_at};
}

Result<std::string> DxTradeConnector::cancel_order(std::string_view account_id, std::string_view order_id) {
    auto sent = send_cancel(account_id, order_id);
    if (!sent) return fail(std::move(sent.error()));
    return std::move(sent->answer);
}

Result<PlacedOrder> DxTradeConnector::post_close(std::string_view position_code, std::string_view symbol,
                                                 std::optional<std::string_view> reserved) {
    std::string id = reserved ? std::string(*reserved) : request_id(random_uuid_text());
    const std::string body = close_position_body(account_id(), position_code, symbol, id);
    auto answer = send_once({"POST", base_url_ + "/api/positions/close", rest_headers(), body});
    if (!answer) return fail(std::move(answer.error()));
    auto order_id = answered_order_id(answer->body);
    return PlacedOrder{.answer = std::move(answer->body),
                       .order_id = std::move(order_id),
                       .request_id = std::move(id),
                       .on_wire = answer->sent_at};
}

Result<PlacedOrder> DxTradeConnector::send_close(const Position& position, const CloseIds& ids) {
    if (!position.position_key || !position.position_key->position_code)
        return fail(CoreError::config("The position has no position code to close it by"));
    return post_close(*position.position_key->position_code, position.symbol.value_or(""), ids.request_id);
}

std::optional<std::string> DxTradeConnector::new_request_id(RequestFor what) {
    return request_id(what == RequestFor::Close ? random_uuid_text() : tracking_id_);
}

Result<std::string> DxTradeConnector::close_position(std::string_view position_code, std::string_view symbol) {
    auto sent = post_close(position_code, symbol, std::nullopt);
    if (!sent) return fail(std::move(sent.error()));
    return std::move(sent->answer);
}

}  // namespace dxtrade
}  // namespace quennet
