#include "trading/outcome.hpp"

#include <fmt/format.h>

#include "trading/order_failure.hpp"

namespace quennet::trading {
namespace {

bool equals_upper(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
        if (c != upper[i]) return false;
    }
    return true;
}

}  // namespace

std::optional<double> filled_quantity(const Order& order) {
    if (order.filled_quantity) return order.filled_quantity;
    if (order.legs && !order.legs->empty()) return order.legs->front().filled_quantity;
    return std::nullopt;
}

std::optional<double> average_price(const Order& order) {
    if (order.average_price) return order.average_price;
    if (order.legs && !order.legs->empty()) return order.legs->front().average_price;
    return std::nullopt;
}

Outcome outcome_of(std::string_view status) {
    struct Entry {
        std::string_view status;
        Outcome outcome;
    };
    static constexpr Entry kTable[] = {
        {"FILLED", Outcome::Filled},       {"COMPLETED", Outcome::Filled},
        {"WORKING", Outcome::Working},     {"PARTIALLY_FILLED", Outcome::Working},
        {"PARTIAL_FILL", Outcome::Working}, {"PLACED", Outcome::Accepted},
        {"ACCEPTED", Outcome::Accepted},   {"NEW", Outcome::Accepted},
        {"CANCELED", Outcome::Cancelled},  {"CANCELLED", Outcome::Cancelled},
        {"EXPIRED", Outcome::Cancelled},   {"REJECTED", Outcome::Rejected},
    };
    for (const auto& entry : kTable)
        if (equals_upper(status, entry.status)) return entry.outcome;
    return Outcome::Pending;
}

const char* outcome_name(Outcome outcome) {
    switch (outcome) {
        case Outcome::Pending: return "pending";
        case Outcome::Accepted: return "accepted";
        case Outcome::Working: return "working";
        case Outcome::Filled: return "filled";
        case Outcome::Cancelled: return "cancelled";
        case Outcome::Rejected: return "rejected";
    }
    return "pending";
}

std::string outcome_line(std::string_view order_id, Outcome outcome, const std::optional<Order>& order) {
    switch (outcome) {
        case Outcome::Filled: {
            std::string line = fmt::format("Order {} filled", order_id);
            const auto quantity = order ? filled_quantity(*order) : std::nullopt;
            const auto price = order ? average_price(*order) : std::nullopt;
            if (quantity) line += fmt::format(": {}", number_text(*quantity));
            if (price && *price > 0) line += fmt::format(" at {}", number_text(*price));
            return line;
        }
        case Outcome::Cancelled: return fmt::format("Order {} cancelled", order_id);
        case Outcome::Accepted: return fmt::format("Order {} accepted", order_id);
        case Outcome::Rejected: return fmt::format("Order {} rejected", order_id);
        case Outcome::Pending:
        case Outcome::Working: break;
    }
    return fmt::format("Order {} working", order_id);
}

}  // namespace quennet::trading
