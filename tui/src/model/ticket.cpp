#include "model/ticket.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "trading/order_failure.hpp"

namespace quennet::tui {

trading::OrderRequest Ticket::request() const {
    trading::OrderRequest request;
    request.symbol = symbol;
    request.source = "tui " + chord;
    if (kind == Kind::Limit) {
        request.action = side;
        request.quantity = hotkey.quantity;
        request.limit_price = price.price;
    } else if (kind == Kind::Cancel) {
        request.action = trading::OrderAction::Cancel;
        request.order_id = order_id;
    } else {
        request.action = trading::OrderAction::Close;
        request.half = hotkey.action == HotkeyAction::CloseHalf;
    }
    return request;
}

std::string Ticket::text() const {
    using trading::number_text;
    constexpr std::string_view kKeys = "Enter sends it, Esc drops it.";
    switch (kind) {
        case Kind::Limit:
            return fmt::format("{} {} {} LIMIT {} ({} {} {} {}). {}", side == trading::OrderAction::Buy ? "BUY" : "SELL",
                               number_text(hotkey.quantity), symbol, number_text(price.price),
                               trading::basis_name(price.basis), number_text(price.reference),
                               side == trading::OrderAction::Buy ? "+" : "-", number_text(hotkey.price_offset), kKeys);
        case Kind::Close:
            return fmt::format("CLOSE {} {} (position {}). {}",
                               hotkey.action == HotkeyAction::CloseHalf ? "half of" : "all of", symbol,
                               number_text(position), kKeys);
        case Kind::CloseAll:
            return fmt::format("CLOSE every position: {}. {}", fmt::join(symbols, ", "), kKeys);
        case Kind::Cancel: return fmt::format("CANCEL order {} ({}). {}", order_id, symbol, kKeys);
    }
    return {};
}

}  // namespace quennet::tui
