#include "dxtrade/ws/conversion.hpp"

#include <string>
#include <utility>

#include "dxtrade/ws/locate_status.hpp"
#include "dxtrade/ws/stream_time.hpp"

namespace quennet::dxtrade {

ShortLocateRequest to_request(const ShortLocateOrderWire& wire) {
    ShortLocateRequest r;
    r.id = std::to_string(wire.order_id);
    r.symbol = wire.symbol;
    r.destination = wire.provider;
    r.status = status_from_order_state(wire.state);
    r.created_at = wire.created_time >= 1 ? format_stream_time(wire.created_time) : format_now();
    if (wire.offer_quantity > 0) {
        r.expires_at = wire.expires_in >= 1 ? format_stream_time(wire.expires_in) : std::string();
    }
    r.available_quantity = wire.offer_quantity;
    r.rate_per_share = wire.offer_price;
    r.total_cost = wire.total_price;
    r.requested_quantity = wire.requested_quantity;
    return r;
}

std::optional<ShortLocateRequest> to_request(const ShortLocateUpdateBody& body) {
    ShortLocateRequest r;
    if (body.id) {
        r.id = *body.id;
    } else if (body.request_id) {
        r.id = *body.request_id;
    } else {
        return std::nullopt;
    }
    r.symbol = body.symbol.value_or("");
    r.destination = body.destination.value_or("");
    r.requested_quantity = body.requested_quantity ? *body.requested_quantity : body.quantity.value_or(0);
    if (body.available_quantity || body.rate || body.rate_per_share) {
        r.available_quantity = body.available_quantity.value_or(r.requested_quantity);
        r.rate_per_share = body.rate_per_share ? *body.rate_per_share : body.rate.value_or(0.0);
        r.total_cost = body.total_cost ? *body.total_cost
                                       : static_cast<double>(r.available_quantity) * r.rate_per_share;
        if (body.expires_at) {
            r.expires_at = *body.expires_at;
        } else if (body.expiration_time) {
            r.expires_at = format_stream_time(*body.expiration_time);
        } else {
            r.expires_at = std::string();
        }
    } else {
        // Not a quote: nothing offered yet; a given total is kept.
        r.total_cost = body.total_cost.value_or(0.0);
    }
    r.created_at = body.created_time ? format_stream_time(*body.created_time) : format_now();
    r.status = status_from_update(body.status);
    return r;
}

Account to_account(DxTradeAccount wire) {
    Account a;
    a.id = std::move(wire.id);
    a.account_code = std::move(wire.account_code);
    a.cash_type = std::move(wire.cash_type);
    a.trade_asset_types = std::move(wire.trade_asset_types);
    a.currency = std::move(wire.currency);
    a.paper_money = wire.paper_money;
    return a;
}

}  // namespace quennet::dxtrade
