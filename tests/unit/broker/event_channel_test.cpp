#include "broker/event_channel.hpp"

#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quennet {
namespace {

using namespace std::chrono_literals;

TEST(EventChannel, DeliversInOrderFromManySenders) {
    auto [tx, rx] = make_channel<int>();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([tx = tx, t]() mutable {
            for (int i = 0; i < 1000; ++i) ASSERT_TRUE(tx.send(t * 1000 + i));
        });
    }
    { auto drop = std::move(tx); }
    std::vector<int> last(4, -1);
    int count = 0;
    for (;;) {
        auto v = rx.recv_timeout(5s);
        if (!v) {
            EXPECT_EQ(v.error(), RecvError::Disconnected);
            break;
        }
        int sender = *v / 1000;
        EXPECT_GT(*v % 1000, last[sender]);  // per-sender order is kept
        last[sender] = *v % 1000;
        ++count;
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(count, 4000);
}

TEST(EventChannel, TimeoutWhileSendersAliveThenDisconnected) {
    auto [tx, rx] = make_channel<int>();
    auto start = std::chrono::steady_clock::now();
    auto r = rx.recv_timeout(50ms);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), RecvError::Timeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
    EXPECT_EQ(rx.try_recv().error(), RecvError::Timeout);

    ASSERT_TRUE(tx.send(7));
    { auto drop = std::move(tx); }
    // Queued values are still delivered after the last sender is gone.
    EXPECT_EQ(rx.try_recv().value(), 7);
    EXPECT_EQ(rx.try_recv().error(), RecvError::Disconnected);
    EXPECT_EQ(rx.recv().error(), RecvError::Disconnected);
}

TEST(EventChannel, BlockedReceiverWakesWhenLastSenderDrops) {
    auto [tx, rx] = make_channel<int>();
    std::thread dropper([tx = std::move(tx)]() mutable {
        std::this_thread::sleep_for(30ms);
        auto gone = std::move(tx);
    });
    auto start = std::chrono::steady_clock::now();
    auto r = rx.recv_timeout(10s);
    EXPECT_EQ(r.error(), RecvError::Disconnected);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    dropper.join();
}

TEST(EventChannel, SendFailsOnceReceiverIsGone) {
    auto [tx, rx] = make_channel<int>();
    EXPECT_TRUE(tx.receiver_alive());
    { auto gone = std::move(rx); }
    EXPECT_FALSE(tx.receiver_alive());
    EXPECT_FALSE(tx.send(1));
}

}  // namespace
}  // namespace quennet
