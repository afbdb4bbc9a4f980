#include "probe.hpp"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <iostream>

#include <optional>
#include <variant>

#include "broker/event_wait.hpp"
#include "model/order_json.hpp"
#include "output.hpp"
#include "platform/time_zone.hpp"

namespace quennet::cli {
namespace {

const std::string& or_unknown(const std::optional<std::string>& value) {
    static const std::string unknown = "?";
    return value ? *value : unknown;
}

}  // namespace

std::expected<HistoryRange, std::string> history_range(std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    const auto midnight = platform::new_york_midnight(now);
    if (!midnight) return std::unexpected("failed to compute midnight ET");
    HistoryRange range;
    range.from_ms = duration_cast<milliseconds>(midnight->instant.time_since_epoch()).count();
    range.to_ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
    range.midnight_text = midnight->text;
    range.now_text = platform::local_time_text(now);
    return range;
}

int run_probe(Connection& connection, std::ostream& out, std::ostream& err, const ProbeOptions& options) {
    const auto& handshake_orders = connection.state.orders;
    err << fmt::format("Orders from WS handshake: {}\n", handshake_orders.size());
    for (const auto& order : handshake_orders) {
        err << fmt::format("  [handshake] {} {} chain={}\n", or_unknown(order.instrument), or_unknown(order.status),
                           or_unknown(order.order_chain_id));
    }

    // The probe prints its own JSON, never the error object.
    constexpr bool kJson = false;
    auto stream = connection.start_event_stream();
    if (!stream) {
        return report_failure(err, kJson, operation_failure(stream.error()),
                              fmt::format("Failed to start WS stream: {}", stream.error().display()));
    }
    auto& events = stream->events;

    // Whatever is already queued belongs to the time before the request.
    while (auto event = events.try_recv()) {
        if (const auto* orders = std::get_if<event::Orders>(&*event))
            err << fmt::format("[pre-POST ws] got {} orders\n", orders->orders.size());
    }

    auto range = history_range(std::chrono::system_clock::now());
    if (!range) return report_failure(err, kJson, Failure::Config, range.error());
    err << fmt::format("POST /api/orders/historyToOrders from={} to={} ({} -> {})\n", range->from_ms, range->to_ms,
                       range->midnight_text, range->now_text);
    if (auto sent = connection.broker->request_order_history(range->from_ms, range->to_ms); !sent) {
        return report_failure(err, kJson, operation_failure(sent.error()),
                              fmt::format("POST failed: {}", sent.error().display()));
    }
    err << "POST sent, listening for WS response...\n";
    err.flush();

    // One wait for the whole window: nothing but its end and the stream's end stops the probe.
    const auto deadline = std::chrono::steady_clock::now() + options.window;
    std::uint64_t total = 0;
    for (;;) {
        NextEvent next = wait_for_event(events, deadline);
        if (next.end != WaitEnd::Event) {
            if (next.end == WaitEnd::Disconnected) err << "[ws] disconnected\n";
            break;
        }
        std::optional<BrokerEvent>& event = next.event;
        if (auto* orders = std::get_if<event::Orders>(&*event)) {
            total += orders->orders.size();
            out << fmt::format("=== ORDERS event: account={} count={} ===\n", orders->account_id,
                               orders->orders.size());
            for (const auto& order : orders->orders) {
                auto text = write_order_json_pretty(order);
                out << (text ? *text : std::string{}) << "\n";
            }
            out.flush();
        } else if (!std::holds_alternative<event::Idle>(*event) && !std::holds_alternative<event::ReadFailed>(*event) &&
                   !std::holds_alternative<event::OrderRejected>(*event) &&
                   !std::holds_alternative<event::ConnectionLost>(*event) &&
                   !std::holds_alternative<event::ConnectionRestored>(*event)) {
            // The probe listens for its window whatever becomes of the connection; the
            // connection's own words are not orders.
            // A failed read announces the list it sends regardless, which is named here as any other event.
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

namespace {

class ProbeCommand : public Command {
public:
    void add_options(CLI::App&) override {}
    std::optional<std::string> check(bool json) override {
        // The probe prints the orders' own JSON as it receives them, which is no single document.
        if (json) return "probe-history prints its own JSON and takes no --json";
        return std::nullopt;
    }
    int run(CommandContext& context) override {
        // Each order goes out as it arrives during the probe's listening window.
        context.output.out() << std::unitbuf;
        return run_probe(context.connection, context.output.out(), std::cerr);
    }
};

}  // namespace

std::unique_ptr<Command> make_probe_command() { return std::make_unique<ProbeCommand>(); }

}  // namespace quennet::cli
