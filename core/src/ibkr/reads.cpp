#include "ibkr/reads.hpp"

#include <cstddef>
#include <unordered_map>
#include <variant>

#include "ibkr/records.hpp"
#include "platform/diag.hpp"

namespace quennet::ibkr {
namespace {

// Room reserved up front for the records of one read. The allocator backs a block this large
// with memory only where it is written, so the reservation costs small accounts nothing and
// spares large ones (thousands of positions or orders) the copies and the fresh pages of
// growing the list step by step.
constexpr std::size_t kReservedRecords = 4096;

}  // namespace

namespace {

// Reads the account's positions until the end marker, handing each to `keep`; the failure, when
// the read stopped early (what was read is kept).
template <class Keep>
std::optional<std::string> for_each_position(const tws::Client& client, std::string_view account, Keep keep) {
    auto subscription = client.positions();
    if (!subscription) {
        diag::line(diag::Switch::Always, "[ibkr] failed to fetch positions: {}", subscription.error().message());
        return subscription.error().message();
    }
    for (;;) {
        auto item = subscription->next();
        if (!item) return item.error().message();
        auto* position = std::get_if<tws::Position>(&*item);
        if (position == nullptr) return std::nullopt;  // PositionEnd
        if (keep_position(*position, account)) keep(std::move(*position));
    }
}

}  // namespace

SnapshotRead<std::vector<tws::Position>> read_gateway_positions(const tws::Client& client, std::string_view account) {
    SnapshotRead<std::vector<tws::Position>> out;
    out.failure = for_each_position(client, account, [&](tws::Position p) { out.value.push_back(std::move(p)); });
    return out;
}

SnapshotRead<std::vector<Position>> read_positions(const tws::Client& client, std::string_view account) {
    SnapshotRead<std::vector<Position>> out;
    out.value.reserve(kReservedRecords);
    out.failure = for_each_position(client, account,
                                    [&](const tws::Position& p) { out.value.push_back(position_record(p)); });
    return out;
}

SnapshotRead<std::vector<Order>> read_open_orders(const tws::Client& client,
                                                  const std::function<void(const tws::OpenOrder&)>& seen) {
    SnapshotRead<std::vector<Order>> out;
    auto subscription = client.all_open_orders();
    if (!subscription) {
        diag::line(diag::Switch::Always, "[ibkr] failed to fetch open orders: {}", subscription.error().message());
        out.failure = subscription.error().message();
        return out;
    }
    out.value.reserve(kReservedRecords);
    // The latest status per order id; each open order is converted as it arrives.
    std::unordered_map<int, tws::OrderStatus> statuses;
    // Where each converted order is in the list: a status behind it is kept beside its record.
    std::unordered_map<int, std::size_t> converted;
    for (;;) {
        auto item = subscription->next();
        if (!item) {
            out.failure = item.error().message();
            break;
        }
        if (std::holds_alternative<tws::OpenOrderEnd>(*item)) break;
        if (auto* status = std::get_if<tws::OrderStatus>(&*item)) {
            if (auto at = converted.find(status->order_id); at != converted.end())
                apply_later_status(out.value[at->second], *status);
            statuses.insert_or_assign(status->order_id, std::move(*status));
        } else if (const auto* open = std::get_if<tws::OpenOrder>(&*item)) {
            if (seen) seen(*open);
            auto known = statuses.find(open->order_id);
            converted.insert_or_assign(open->order_id, out.value.size());
            out.value.push_back(order_record(*open, known == statuses.end() ? nullptr : &known->second));
        }
    }
    return out;
}

SnapshotRead<std::optional<AccountMetrics>> read_account_summary(const tws::Client& client, std::string_view account) {
    SnapshotRead<std::optional<AccountMetrics>> out;
    auto subscription = client.account_summary("All", summary_tags());
    if (!subscription) {
        out.failure = subscription.error().message();
        return out;
    }
    SummaryValues values{std::string(account)};
    for (;;) {
        auto item = subscription->next();
        if (!item) {
            out.failure = item.error().message();
            break;
        }
        const auto* row = std::get_if<tws::AccountSummaryRow>(&*item);
        if (row == nullptr) break;  // AccountSummaryEnd
        values.add(*row);
    }
    out.value = values.metrics();
    return out;
}

}  // namespace quennet::ibkr
