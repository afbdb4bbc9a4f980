#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "broker/core_error.hpp"
#include "tws/client.hpp"

namespace quennet::ibkr {

// The fields the broker handle shares with its workers: the stop flag, the client handle and
// the selected account code. Each lock is held only to copy or replace its value.
class BrokerShared {
public:
    BrokerShared(tws::Client client, std::string account)
        : client_(std::move(client)), account_(std::move(account)) {}

    // A new reference to the client handle, or "IBKR client disconnected" once it is gone.
    [[nodiscard]] Result<tws::Client> client() const;
    // Takes the client handle out; nullopt when it was already gone.
    [[nodiscard]] std::optional<tws::Client> take_client();

    [[nodiscard]] std::string account() const;
    void set_account(std::string account);

    // Runs `first` before this broker's first order is sent, once; later calls return at once
    // (after it, when it is still running).
    template <class F>
    void before_first_order(F&& first) {
        std::call_once(first_order_, std::forward<F>(first));
    }

    [[nodiscard]] bool stopping() const { return shutdown_.load(); }
    // Sets the stop flag and wakes every wait_for_stop.
    void stop();
    // Sleeps for `wait` or until stop(); true when stopping.
    bool wait_for_stop(std::chrono::milliseconds wait) const;

private:
    std::atomic<bool> shutdown_{false};
    std::once_flag first_order_;
    mutable std::mutex stop_mutex_;
    mutable std::condition_variable stop_cv_;
    mutable std::mutex client_mutex_;
    std::optional<tws::Client> client_;
    mutable std::mutex account_mutex_;
    std::string account_;
};

}  // namespace quennet::ibkr
