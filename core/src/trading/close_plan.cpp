#include "trading/close_plan.hpp"

#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "trading/order_ids.hpp"
#include "trading/order_failure.hpp"
#include "trading/outcome.hpp"

namespace quennet::trading {
namespace {

bool is_open(const Order& order) {
    if (order.final_status == true) return false;
    const Outcome outcome = outcome_of(order.status.value_or(""));
    return outcome != Outcome::Filled && outcome != Outcome::Cancelled && outcome != Outcome::Rejected;
}

}  // namespace

std::expected<Position, std::string> find_position(std::span<const Position> positions, std::string_view account,
                                                   std::string_view symbol, const std::optional<std::string>& position) {
    std::vector<const Position*> found;
    for (const auto& p : positions) {
        if (p.quantity.value_or(0.0) == 0.0) continue;
        const auto& key = p.position_key;
        const bool symbol_matches = p.symbol == symbol || (key && key->position_code == symbol);
        if (position) {
            if (key && (same_id(key->position_code, *position) || same_id(key->instrument_id, *position)) &&
                symbol_matches)
                found.push_back(&p);
        } else if (symbol_matches) {
            found.push_back(&p);
        }
    }
    if (found.empty()) {
        return std::unexpected(position ? fmt::format("account {} has no position {} in {}", account, *position, symbol)
                                        : fmt::format("account {} has no position in {}", account, symbol));
    }
    if (found.size() > 1) {
        std::vector<std::string> labels;
        labels.reserve(found.size());
        for (const auto* p : found) labels.push_back(position_label(*p));
        return std::unexpected(fmt::format("{} has {} positions; pick one with --position: {}", symbol, found.size(),
                                           fmt::join(labels, "; ")));
    }
    return *found.front();
}

std::expected<CloseOrder, std::string> close_order(const Position& position, std::string_view symbol, bool half) {
    const double size = position.quantity.value_or(0.0);
    CloseOrder order{.symbol = position.symbol.value_or(std::string(symbol)),
                     .side = size > 0 ? "SELL" : "BUY",
                     .quantity = half ? std::floor(std::fabs(size) / 2) : std::fabs(size),
                     .whole = !half,
                     .position_effect = std::nullopt,
                     .instrument_id = std::nullopt};
    if (order.quantity <= 0)
        return std::unexpected(
            fmt::format("half of the position in {} ({}) is less than one unit", order.symbol, number_text(size)));
    if (half) {
        order.position_effect = "CLOSING";
        if (position.position_key) order.instrument_id = position.position_key->instrument_id;
    }
    return order;
}

std::expected<Order, std::string> find_open_order(std::span<const Order> orders, std::string_view account,
                                                  std::string_view order_id) {
    std::vector<std::string> open;
    for (const auto& o : orders) {
        if (!is_open(o)) continue;
        if (o.account && *o.account != account) continue;
        if (same_id(o.order_id, order_id) || same_id(o.order_chain_id, order_id)) return o;
        open.push_back(fmt::format("{} ({})", o.order_id.value_or("?"), order_summary(o)));
    }
    return std::unexpected(fmt::format("{} is not an open order of account {}; its open orders: {}", order_id, account,
                                       open.empty() ? std::string("none") : fmt::format("{}", fmt::join(open, ", "))));
}

std::string position_label(const Position& position) {
    const auto& key = position.position_key;
    std::string code = key && key->position_code ? *key->position_code : "?";
    if (key && key->instrument_id) code += fmt::format(" (instrument {})", *key->instrument_id);
    return fmt::format("{}: {} {}", code, position.symbol.value_or("?"), number_text(position.quantity));
}

std::string order_summary(const Order& order) {
    return fmt::format("{} {} {} {} {}", order.instrument.value_or("?"), order.side.value_or("?"),
                       order.type.value_or("?"), number_text(order.quantity), order.status.value_or("?"));
}

}  // namespace quennet::trading
