// The watch's text report and the watch loop over a channel fed here.
#include "watch.hpp"

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "reports.hpp"
#include "support/account_samples.hpp"

namespace quennet::cli {
namespace {

using namespace std::chrono_literals;

using testing::order;
using testing::orders_event;
using testing::position;
using testing::positions_event;
using testing::snapshot;

TEST(WatchReport, TextReportNamesTheFailedReadUnderTheReport) {
    std::ostringstream out;
    const std::vector<ReadFailure> failures = {{"positions", "Error 321: no answer"}};
    AccountState state = snapshot();
    report_renderer(Report::Positions, false)(out, state, failures);
    EXPECT_EQ(out.str(),
              "Symbol          Qty         Cost   Cost Basis\n"
              "----------------------------------------------\n"
              "AAPL           10.0         0.00         0.00\n"
              "\n"
              "! The positions read failed: Error 321: no answer\n"
              "  Showing the positions read before it.\n");
}

// A connection whose event stream is a channel the test feeds.
struct FedConnection {
    Connection connection;
    std::optional<Sender<BrokerEvent>> events;

    FedConnection() {
        auto [sender, receiver] = make_channel<BrokerEvent>();
        events.emplace(std::move(sender));
        connection.state = snapshot();
        connection.order_events = OrderEvents::Changes;
        connection.start_event_stream =
            StartEventStream([r = std::make_shared<Receiver<BrokerEvent>>(std::move(receiver))]() mutable {
                return Result<EventStream>(EventStream{.events = std::move(*r)});
            });
    }
};

// One line per document: the number of positions and orders.
void count_renderer(std::ostream& out, const AccountState& s, std::span<const ReadFailure> failures) {
    out << "{\"positions\":" << s.positions.size() << ",\"orders\":" << s.orders.size()
        << ",\"failures\":" << failures.size() << "}";
}

TEST(WatchLoop, JsonLinesGetOneDocumentPerChangeAndTheEndOfTheStreamIsAFailureObject) {
    FedConnection fed;
    std::ostringstream out, err;
    WatchOptions options{.output = WatchOutput::JsonLines, .refresh = 20ms};
    std::thread feeder([&] {
        Sender<BrokerEvent> events = std::move(*fed.events);
        fed.events.reset();
        events.send(orders_event({order("3", "PENDING")}));
        std::this_thread::sleep_for(60ms);
        events.send(event::Idle{});
        events.send(orders_event({order("3", "PENDING")}));  // no change: nothing drawn
        std::this_thread::sleep_for(60ms);
        events.send(event::ReadFailed{.read = "positions", .reason = "x"});
        events.send(positions_event({}));
        std::this_thread::sleep_for(60ms);
    });
    const int status = run_watch(fed.connection, count_renderer, options, out, err);
    feeder.join();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out.str(),
              "{\"positions\":1,\"orders\":2,\"failures\":0}\n"
              "{\"positions\":1,\"orders\":3,\"failures\":0}\n"
              "{\"positions\":1,\"orders\":3,\"failures\":1}\n");
    EXPECT_EQ(err.str(),
              "{\"error\":{\"kind\":\"connection\",\"message\":\"Connection lost: the event stream ended.\"}}\n");
}

TEST(WatchLoop, ChangesWithinOneRefreshPeriodAreDrawnOnce) {
    FedConnection fed;
    std::ostringstream out, err;
    WatchOptions options{.output = WatchOutput::JsonLines, .refresh = 300ms};
    std::thread feeder([&] {
        Sender<BrokerEvent> events = std::move(*fed.events);
        fed.events.reset();
        for (int i = 3; i < 13; ++i) {
            events.send(orders_event({order(std::to_string(i), "PENDING")}));
            std::this_thread::sleep_for(5ms);
        }
    });
    const int status = run_watch(fed.connection, count_renderer, options, out, err);
    feeder.join();
    EXPECT_EQ(status, 1);
    // The snapshot, then the first change at once (the period since the snapshot has passed or
    // not), then the rest together: at most three documents, the last one with every order.
    const std::string text = out.str();
    const auto lines = std::count(text.begin(), text.end(), '\n');
    EXPECT_GE(lines, 2);
    EXPECT_LE(lines, 3);
    EXPECT_TRUE(text.ends_with("{\"positions\":1,\"orders\":12,\"failures\":0}\n")) << text;
}

}  // namespace
}  // namespace quennet::cli
