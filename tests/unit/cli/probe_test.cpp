#include "probe.hpp"

#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/unused_broker.hpp"

namespace quennet::cli {
namespace {

using namespace std::chrono_literals;

// A broker whose only live operation is the history request; everything else is never called
// by the probe.
class HistoryOnlyBroker final : public quennet::testing::UnusedBroker {
public:
    explicit HistoryOnlyBroker(Status answer) : answer_(std::move(answer)) {}

    Status request_order_history(std::int64_t from, std::int64_t to) override {
        calls.emplace_back(from, to);
        return answer_;
    }

    std::vector<std::pair<std::int64_t, std::int64_t>> calls;

private:
    Status answer_;
};

Order order(std::optional<std::string> instrument, std::optional<std::string> status,
            std::optional<std::string> chain) {
    Order o;
    o.instrument = std::move(instrument);
    o.status = std::move(status);
    o.order_chain_id = std::move(chain);
    return o;
}

struct ProbeRun {
    int status;
    std::string out;
    std::string err;
};

// Runs the probe on a connection whose stream hands out `receiver`.
ProbeRun run(Connection& connection, ProbeOptions options = {}) {
    std::ostringstream out, err;
    int status = run_probe(connection, out, err, options);
    return {status, out.str(), err.str()};
}

Connection make_connection(std::shared_ptr<HistoryOnlyBroker> broker, Receiver<BrokerEvent> receiver) {
    Connection c;
    c.broker = broker;
    c.start_event_stream = StartEventStream([rx = std::move(receiver)]() mutable -> Result<EventStream> {
        return EventStream{std::move(rx), ThreadHandle{}};
    });
    return c;
}

TEST(Probe, DrainsEarlyEventsCountsOrdersAndReportsOthers) {
    auto [tx, rx] = make_channel<BrokerEvent>();
    auto broker = std::make_shared<HistoryOnlyBroker>(Status{});
    auto connection = make_connection(broker, std::move(rx));
    connection.state.orders = {order("AAPL", "WORKING", "77"), order(std::nullopt, std::nullopt, std::nullopt)};

    // Queued before the request: reported on stderr, never counted.
    tx.send(event::Orders{"ACC", {order("EARLY", "NEW", "1")}});
    tx.send(event::Instruments{});
    std::thread feeder([tx = tx]() mutable {
        std::this_thread::sleep_for(50ms);
        tx.send(event::Idle{});
        tx.send(event::Orders{"ACC", {order("A", "FILLED", "1"), order("B", "FILLED", "2")}});
        tx.send(event::AccountSwitched{"ACC"});
        tx.send(event::Orders{"", {order("C", "W", "3"), order("D", "W", "4"), order("E", "W", "5")}});
    });
    auto r = run(connection, {.window = 500ms});
    feeder.join();

    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(broker->calls.size(), 1u);
    EXPECT_LE(broker->calls[0].first, broker->calls[0].second);
    EXPECT_TRUE(r.err.starts_with("Orders from WS handshake: 2\n"
                                  "  [handshake] AAPL WORKING chain=77\n"
                                  "  [handshake] ? ? chain=?\n"
                                  "[pre-POST ws] got 1 orders\n"
                                  "POST /api/orders/historyToOrders from="))
        << r.err;
    EXPECT_TRUE(r.err.ends_with("POST sent, listening for WS response...\n"
                                "[ws] other event: Discriminant(1)\n"))
        << r.err;
    EXPECT_NE(r.out.find("=== ORDERS event: account=ACC count=2 ===\n{\n  \"account\": null,\n  \"orderId\": null,"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("=== ORDERS event: account= count=3 ===\n"), std::string::npos);
    EXPECT_EQ(r.out.find("EARLY"), std::string::npos);
    EXPECT_TRUE(r.out.ends_with("}\nTotal orders received: 5\n")) << r.out;
}

TEST(Probe, DisconnectEndsTheWindowAndEmptyOrdersDoNotCount) {
    auto [tx, rx] = make_channel<BrokerEvent>();
    auto broker = std::make_shared<HistoryOnlyBroker>(Status{});
    auto connection = make_connection(broker, std::move(rx));
    std::thread feeder([tx = std::move(tx)]() mutable {
        std::this_thread::sleep_for(50ms);
        tx.send(event::Orders{"ACC", {}});
    });
    auto start = std::chrono::steady_clock::now();
    auto r = run(connection, {.window = 5s});
    feeder.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.err.starts_with("Orders from WS handshake: 0\nPOST /api/orders/historyToOrders from="));
    EXPECT_TRUE(r.err.ends_with("[ws] disconnected\n")) << r.err;
    EXPECT_EQ(r.out,
              "=== ORDERS event: account=ACC count=0 ===\n"
              "No ORDERS events received within 10s after POST.\n");
}

TEST(Probe, SilentStreamEndsAfterTheWindow) {
    auto [tx, rx] = make_channel<BrokerEvent>();
    auto broker = std::make_shared<HistoryOnlyBroker>(Status{});
    auto connection = make_connection(broker, std::move(rx));
    auto start = std::chrono::steady_clock::now();
    auto r = run(connection, {.window = 300ms});
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "No ORDERS events received within 10s after POST.\n");
    EXPECT_EQ(r.err.find("[ws]"), std::string::npos);
}

TEST(Probe, FailuresExitOne) {
    {
        auto broker = std::make_shared<HistoryOnlyBroker>(Status{});
        Connection connection;
        connection.broker = broker;
        connection.start_event_stream =
            StartEventStream([]() -> Result<EventStream> { return fail(CoreError::websocket("socket gone")); });
        auto r = run(connection);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Orders from WS handshake: 0\nFailed to start WS stream: WebSocket error: socket gone\n");
        EXPECT_TRUE(broker->calls.empty());
    }
    {
        auto [tx, rx] = make_channel<BrokerEvent>();
        auto broker = std::make_shared<HistoryOnlyBroker>(fail(CoreError::http("HTTP 500 from u: boom")));
        auto connection = make_connection(broker, std::move(rx));
        auto r = run(connection);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.ends_with("POST failed: HTTP error: HTTP 500 from u: boom\n")) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

std::chrono::system_clock::time_point utc(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
    using namespace std::chrono;
    return sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss};
}

TEST(HistoryRange, UsesTheNewYorkDate) {
    using namespace std::chrono;
    struct Case {
        system_clock::time_point now;
        system_clock::time_point midnight;
        const char* midnight_text;
    };
    const Case cases[] = {
        // Summer time: midnight is 04:00 UTC.
        {utc(2025, 3, 14, 13, 31, 5), utc(2025, 3, 14, 4, 0, 0), "2025-03-14 00:00:00 EDT"},
        // 22:00 in New York on the 9th of January is already the 10th in UTC.
        {utc(2025, 1, 10, 3, 0, 0), utc(2025, 1, 9, 5, 0, 0), "2025-01-09 00:00:00 EST"},
        // Half an hour after New York midnight.
        {utc(2025, 7, 8, 4, 30, 0), utc(2025, 7, 8, 4, 0, 0), "2025-07-08 00:00:00 EDT"},
        // The days the clocks change: midnight itself is unique.
        {utc(2025, 3, 9, 12, 0, 0), utc(2025, 3, 9, 5, 0, 0), "2025-03-09 00:00:00 EST"},
        {utc(2025, 11, 2, 12, 0, 0), utc(2025, 11, 2, 4, 0, 0), "2025-11-02 00:00:00 EDT"},
    };
    for (const auto& c : cases) {
        auto r = history_range(c.now);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->from_ms, duration_cast<milliseconds>(c.midnight.time_since_epoch()).count());
        EXPECT_EQ(r->to_ms, duration_cast<milliseconds>(c.now.time_since_epoch()).count());
        EXPECT_EQ(r->midnight_text, c.midnight_text);
        EXPECT_TRUE(std::regex_match(r->now_text,
                                     std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{9} [+-]\d\d:\d\d)")))
            << r->now_text;
    }
}

}  // namespace
}  // namespace quennet::cli
