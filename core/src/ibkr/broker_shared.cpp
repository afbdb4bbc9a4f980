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

std::string BrokerShared::account() const {
    std::lock_guard lock(account_mutex_);
    return account_;
}

void BrokerShared::set_account(std::string account) {
    std::lock_guard lock(account_mutex_);
    account_ = std::move(account);
}

}  // namespace quennet::ibkr
