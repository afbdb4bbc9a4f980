#include "ibkr/broker_shared.hpp"

namespace quennet::ibkr {

Result<tws::Client> BrokerShared::client() const {
    std::lock_guard lock(client_mutex_);
    if (!client_) return fail(CoreError::config("IBKR client disconnected"));
    return *client_;
}

std::optional<tws::Client> BrokerShared::take_client() {
    std::lock_guard lock(client_mutex_);
    std::optional<tws::Client> out = std::move(client_);
    client_.reset();
    return out;
}

void BrokerShared::stop() {
    {
        std::lock_guard lock(stop_mutex_);
        shutdown_.store(true);
    }
    stop_cv_.notify_all();
}

bool BrokerShared::wait_for_stop(std::chrono::milliseconds wait) const {
    std::unique_lock lock(stop_mutex_);
    return stop_cv_.wait_for(lock, wait, [this] { return shutdown_.load(); });
}

std::string BrokerShared::account() const {
    std::lock_guard lock(account_mutex_);
    return account_;
}

void BrokerShared::set_account(std::string account) {
    std::lock_guard lock(account_mutex_);
    account_ = std::move(account);
}

}  // namespace quennet::ibkr
