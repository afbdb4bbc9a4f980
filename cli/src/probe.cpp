#include "probe.hpp"

#include <date/tz.h>
#include <fmt/format.h>

#include <optional>
#include <variant>

#include "broker/deadline.hpp"
#include "model/order_json.hpp"

namespace quennet::cli {
namespace {

const std::string& or_unknown(const std::optional<std::string>& value) {
    static const std::string unknown = "?";
    return value ? *value : unknown;
}

// The machine's own zone for showing "now"; UTC when it cannot be determined.
const date::time_zone* local_zone() {
    try {
        return date::current_zone();
    } catch (const std::exception&) {
        return date::locate_zone("UTC");
    }
}

}  // namespace

std::expected<HistoryRange, std::string> history_range(std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    static constexpr const char* kNoMidnight = "failed to compute midnight ET";
    try {
        const date::time_zone* new_york = date::locate_zone("America/New_York");
        const auto now_ns = floor<nanoseconds>(now);
        const date::local_days today = floor<date::days>(new_york->to_local(now_ns));
        const date::local_seconds local_midnight{today};
        const date::local_info info = new_york->get_info(local_midnight);
        if (info.result != date::local_info::unique) return std::unexpected(kNoMidnight);
        const date::zoned_seconds midnight{new_york, local_midnight};
        const date::zoned_time<nanoseconds> local_now{local_zone(), now_ns};

        HistoryRange range;
        range.from_ms = duration_cast<milliseconds>(midnight.get_sys_time().time_since_epoch()).count();
        range.to_ms = duration_cast<milliseconds>(now_ns.time_since_epoch()).count();
        range.midnight_text = date::format("%Y-%m-%d %H:%M:%S %Z", midnight);
        range.now_text = date::format("%Y-%m-%d %H:%M:%S %Ez", local_now);
        return range;
    } catch (const std::exception&) {
        return std::unexpected(kNoMidnight);
    }
}

int run_probe(Connection& connection, std::ostream& out, std::ostream& err, const ProbeOptions& options) {
    const auto& handshake_orders = connection.state.orders;
    err << fmt::format("Orders from WS handshake: {}\n", handshake_orders.size());
    for (const auto& order : handshake_orders) {
        err << fmt::format("  [handshake] {} {} chain={}\n", or_unknown(order.instrument), or_unknown(order.status),
                           or_unknown(order.order_chain_id));
    }

    auto stream = connection.start_event_stream();
    if (!stream) {
        err << fmt::format("Failed to start WS stream: {}\n", stream.error().display());
        return 1;
    }
    auto& events = stream->events;

    // Whatever is already queued belongs to the time before the request.
    while (auto event = events.try_recv()) {
        if (const auto* orders = std::get_if<event::Orders>(&*event))
            err << fmt::format("[pre-POST ws] got {} orders\n", orders->orders.size());
    }

    auto range = history_range(std::chrono::system_clock::now());
    if (!range) {
        err << range.error() << "\n";
        return 1;
    }
    err << fmt::format("POST /api/orders/historyToOrders from={} to={} ({} -> {})\n", range->from_ms, range->to_ms,
                       range->midnight_text, range->now_text);
    if (auto sent = connection.broker->request_order_history(range->from_ms, range->to_ms); !sent) {
        err << fmt::format("POST failed: {}\n", sent.error().display());
        return 1;
    }
    err << "POST sent, listening for WS response...\n";
    err.flush();

    const auto deadline = std::chrono::steady_clock::now() + options.window;
    std::uint64_t total = 0;
    for (;;) {
        const std::chrono::milliseconds left = time_left(deadline);
        if (left == std::chrono::milliseconds{0}) break;
        auto event = events.recv_timeout(left);
        if (!event) {
            if (event.error() == RecvError::Disconnected) err << "[ws] disconnected\n";
            break;
        }
        if (auto* orders = std::get_if<event::Orders>(&*event)) {
            total += orders->orders.size();
            out << fmt::format("=== ORDERS event: account={} count={} ===\n", orders->account_id,
                               orders->orders.size());
            for (const auto& order : orders->orders) {
                auto text = write_order_json_pretty(order);
                out << (text ? *text : std::string{}) << "\n";
            }
            out.flush();
        } else if (!std::holds_alternative<event::Idle>(*event)) {
            err << fmt::format("[ws] other event: Discriminant({})\n", event->index());
        }
    }

    if (total > 0) {
        out << fmt::format("Total orders received: {}\n", total);
    } else {
        out << "No ORDERS events received within 10s after POST.\n";
    }
    out.flush();
    return 0;
}

}  // namespace quennet::cli
