#include "view/order_rereads.hpp"

#include <condition_variable>
#include <mutex>
#include <utility>

#include "platform/diag.hpp"

namespace quennet {

struct OrderRereads::Shared {
    std::shared_ptr<Broker> broker;
    std::chrono::milliseconds period{0};
    std::mutex mutex;
    std::condition_variable changed;
    bool stop = false;
    bool done = false;
    std::optional<OrderReread> latest;
};

namespace {

// How long the owner waits for a read under way when it lets go; a read the gateway does not
// answer by then finishes on its own.
constexpr std::chrono::milliseconds kStopWait{500};

void read_loop(const std::shared_ptr<OrderRereads::Shared>& shared) {
    std::unique_lock lock(shared->mutex);
    for (;;) {
        if (shared->changed.wait_for(lock, shared->period, [&] { return shared->stop; })) break;
        lock.unlock();
        const auto asked_at = std::chrono::steady_clock::now();
        auto orders = shared->broker->fetch_orders();
        lock.lock();
        if (shared->stop) break;
        if (orders) {
            shared->latest = OrderReread{.orders = std::move(*orders), .asked_at = asked_at};
        } else {
            diag::line(diag::Switch::Debug, "[orders] re-read failed: {}", orders.error().display());
        }
    }
    shared->done = true;
    shared->changed.notify_all();
}

}  // namespace

OrderRereads::OrderRereads(const Connection& connection) {
    if (connection.order_reread_period.count() <= 0 || !connection.broker) return;
    shared_ = std::make_shared<Shared>();
    shared_->broker = connection.broker;
    shared_->period = connection.order_reread_period;
    try {
        thread_ = std::thread([shared = shared_] { read_loop(shared); });
    } catch (const std::system_error& e) {
        diag::line(diag::Switch::Debug, "[orders] re-reads not started: {}", e.what());
        shared_.reset();
    }
}

OrderRereads::~OrderRereads() {
    if (!thread_.joinable()) return;
    bool done = false;
    {
        std::unique_lock lock(shared_->mutex);
        shared_->stop = true;
        shared_->changed.notify_all();
        done = shared_->changed.wait_for(lock, kStopWait, [&] { return shared_->done; });
    }
    // A read still waiting for the gateway holds its own references and ends by itself.
    if (done) {
        thread_.join();
    } else {
        thread_.detach();
    }
}

std::optional<OrderReread> OrderRereads::take() {
    if (!shared_) return std::nullopt;
    std::lock_guard lock(shared_->mutex);
    return std::exchange(shared_->latest, std::nullopt);
}

}  // namespace quennet
