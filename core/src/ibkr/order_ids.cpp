#include "ibkr/order_ids.hpp"

#include <algorithm>
#include <charconv>
#include <climits>

#include <fmt/format.h>

namespace quennet::ibkr {
namespace {

constexpr std::string_view kReferencePrefix = "quennet-cli:";

std::optional<int> whole_int(std::string_view text) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::string order_reference(int client_id, int order_id, std::optional<std::int64_t> own_id) {
    if (own_id) return fmt::format("{}{}:{}:{}", kReferencePrefix, client_id, order_id, *own_id);
    return fmt::format("{}{}:{}", kReferencePrefix, client_id, order_id);
}

std::optional<int> order_id_in_reference(std::string_view reference, int client_id) {
    if (!reference.starts_with(kReferencePrefix)) return std::nullopt;
    reference.remove_prefix(kReferencePrefix.size());
    const auto colon = reference.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto client = whole_int(reference.substr(0, colon));
    std::string_view rest = reference.substr(colon + 1);
    // The sender's own record id may follow.
    if (const auto own = rest.find(':'); own != std::string_view::npos) {
        std::int64_t own_id = 0;
        const std::string_view tail = rest.substr(own + 1);
        auto [end, ec] = std::from_chars(tail.data(), tail.data() + tail.size(), own_id);
        if (tail.empty() || ec != std::errc{} || end != tail.data() + tail.size()) return std::nullopt;
        rest = rest.substr(0, own);
    }
    const auto order = whole_int(rest);
    if (!client || !order || *client != client_id) return std::nullopt;
    return order;
}

std::optional<int> first_id_above_own_orders(int client_id, std::span<const tws::OpenOrder> open,
                                             std::span<const tws::CompletedOrder> completed) {
    std::optional<int> highest;
    auto see = [&highest](int id) { highest = highest ? std::max(*highest, id) : id; };
    for (const auto& o : open)
        if (o.order.client_id == client_id) see(o.order_id);
    for (const auto& o : completed)
        if (auto id = order_id_in_reference(o.order.order_ref, client_id)) see(*id);
    // An id at the top of the range leaves nothing above it; the gateway refuses what follows.
    if (!highest || *highest == INT_MAX) return std::nullopt;
    return *highest + 1;
}

}  // namespace quennet::ibkr
