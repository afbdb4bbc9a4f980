// Every step of the DXtrade connect broken every way, through the library with short waits: the
// result or the exact error, the time it took, and no thread of the attempt left behind.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "dxtrade/connect.hpp"
#include "fault_fixture.hpp"
#include "support/threads.hpp"
#include "support/time_scale.hpp"
#include "support/wait.hpp"

namespace quennet::faults {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Short waits, with a stalled answer or stream given up on sooner still.
dxtrade::DxTradeOptions fast() {
    dxtrade::DxTradeOptions o = testing::short_waits();
    o.http_idle_timeout = 1s;
    o.stream_connect_timeout = 500ms;
    o.first_burst_wait = 600ms;
    o.connect_read_timeout = 2s;
    o.drain_read_timeout = 30ms;
    o.settings_write_sleep = 30ms;
    return o;
}

// The stock route the platform holds for account 1002 after the connect ("" when none).
std::string stored_route(const sim::DxTradeSim& sim) {
    return sim.user_settings().value("DEFAULT_ORDER_ROUTE_1002 STOCK", "");
}

TEST(DxTradeFaults, EveryStepBrokenEveryWayThroughTheLibrary) {
    const dxtrade::DxTradeOptions options = fast();
    for (const FaultCase& c : fault_cases()) {
        SCOPED_TRACE(c.step + " / " + c.fault);
        auto started = testing::start_dxtrade_sim(scenario());
        ASSERT_TRUE(started);
        auto& sim = *started;
        c.arm(sim);
        const Config config = testing::dxtrade_config(
            c.refused_base ? "http://127.0.0.1:" + std::to_string(closed_port()) : sim.base_url(),
            c.configure_account ? std::optional<std::string>("1002") : std::nullopt);
        const std::string text = fill(c.text, config.broker.base_url, options.http_idle_timeout);

        const auto before = testing::threads_of_this_process();
        ::testing::internal::CaptureStderr();
        auto t0 = Clock::now();
        auto conn = dxtrade::connect_with_credentials(config, {"fault.user", "fault-pw-7"}, options);
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_LE(took, testing::scaled(time_bound(c, options, 3s)));

        if (c.outcome == Outcome::Failed) {
            ASSERT_FALSE(conn.has_value());
            EXPECT_EQ(conn.error().display(), text);
            EXPECT_EQ(err, "");
        } else {
            ASSERT_TRUE(conn.has_value()) << conn.error().display();
            EXPECT_EQ(err, text);
            const AccountState& state = conn->state;
            ASSERT_TRUE(state.current_account.has_value());
            EXPECT_EQ(state.current_account->id, c.outcome == Outcome::FirstAccount ? "1001" : "1002");
            const bool full = c.outcome == Outcome::Full;
            EXPECT_EQ(state.metrics.has_value(), full);
            EXPECT_EQ(state.positions.size(), full ? 1u : 0u);
            // The stock route reached the platform on the stream or by the fallback, unless the
            // fallback itself was broken.
            std::string route = c.outcome == Outcome::AccountOnly ? "SMART" : "ROUTE-B";
            EXPECT_EQ(stored_route(sim), text.find("WARNING") == std::string::npos ? route : "");
        }
        conn = fail(CoreError::io("released"));
        // Nothing of the attempt keeps a thread (the simulator's own I/O thread ran before).
        EXPECT_TRUE(testing::no_thread_beyond(before));
    }
}

// A slow answer is waited for as long as it comes within the idle time-out; one that comes later
// is given up on at the time-out.
TEST(DxTradeFaults, AnAnswerIsWaitedForUpToTheIdleTimeOut) {
    struct Case {
        std::chrono::milliseconds delay;
        bool connects;
    };
    for (const Case& c : {Case{600ms, true}, Case{2500ms, false}}) {
        SCOPED_TRACE(c.delay.count());
        auto started = testing::start_dxtrade_sim(scenario());
        ASSERT_TRUE(started);
        auto& sim = *started;
        sim.delay_endpoint("/api/auth/login", c.delay);
        const Config config = testing::dxtrade_config(sim.base_url(), "1002");
        auto t0 = Clock::now();
        auto conn = dxtrade::connect_with_credentials(config, {"fault.user", "fault-pw-7"}, fast());
        auto took = Clock::now() - t0;
        if (c.connects) {
            EXPECT_TRUE(conn.has_value()) << conn.error().display();
        } else {
            ASSERT_FALSE(conn.has_value());
            EXPECT_EQ(conn.error().display(), "HTTP error: " + sim.base_url() +
                                                  "/api/auth/login: Timeout was reached: nothing received for 1000 ms");
            EXPECT_GE(took, 1s);
            EXPECT_LT(took, 2500ms);
        }
    }
}

// A connection that is held keeps exactly one thread of the WebSocket library (the resolver's
// worker of the stream's I/O context) and no thread of ours; releasing it ends that one too.
TEST(DxTradeFaults, AHeldConnectionKeepsOnlyTheStreamLibrarysResolverThread) {
    auto sim = testing::start_dxtrade_sim(scenario());
    ASSERT_TRUE(sim);
    const Config config = testing::dxtrade_config(sim->base_url(), "1002");
    const auto before = testing::threads_of_this_process();
    {
        auto conn = dxtrade::connect_with_credentials(config, {"fault.user", "fault-pw-7"}, fast());
        ASSERT_TRUE(conn.has_value()) << conn.error().display();
        EXPECT_EQ(testing::added_threads(before, testing::threads_of_this_process()).size(), 1u);
    }
    EXPECT_TRUE(testing::no_thread_beyond(before));
}

}  // namespace
}  // namespace quennet::faults
