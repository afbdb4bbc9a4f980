// The small operations of the broker handle and disconnect. Order entry is in order_entry.cpp,
// contract search in contract_search.cpp.
#include "ibkr/ibkr_broker.hpp"

#include <fmt/format.h>

#include "ibkr/reads.hpp"
#include "platform/diag.hpp"

namespace quennet::ibkr {

Status IbkrBroker::switch_account(std::string_view account_id) {
    shared_->set_account(std::string(account_id));
    return {};
}

Status IbkrBroker::subscribe_market_data(std::span<const std::string>) { return {}; }

Result<std::vector<Position>> IbkrBroker::fetch_positions() {
    auto client = shared_->client();
    if (!client) return fail(client.error());
    const std::string account = shared_->account();
    return read_positions(*client, account).value;
}

Result<std::vector<Order>> IbkrBroker::fetch_orders() {
    auto client = shared_->client();
    if (!client) return fail(client.error());
    // A connection that is down (or being re-established) has no list to give; whoever follows
    // the account hears of it from the event stream, so nothing is written here.
    if (!client->is_connected()) {
        return fail(CoreError::config("Failed to read open orders: not connected to the gateway").at_step(ErrorStep::ReadFailed));
    }
    auto read = read_open_orders(*client);
    // Part of a list is not the list: a read that stopped early fails.
    if (read.failed()) {
        return fail(CoreError::config(fmt::format("Failed to read open orders: {}", *read.failure)).at_step(ErrorStep::ReadFailed));
    }
    return std::move(read.value);
}

Status IbkrBroker::request_order_history(std::int64_t, std::int64_t) { return {}; }

Status IbkrBroker::short_locate_issue(std::string_view, std::int64_t) {
    return fail(CoreError::http("Short locate not supported"));
}

Status IbkrBroker::short_locate_accept(std::string_view) { return fail(CoreError::http("Short locate not supported")); }

Status IbkrBroker::short_locate_decline(std::string_view) { return fail(CoreError::http("Short locate not supported")); }

void IbkrBroker::disconnect() {
    diag::line(diag::Switch::Always, "[ibkr] disconnect: setting shutdown flag");
    shared_->stop();
    std::optional<tws::Client> client = shared_->take_client();
    if (!client) {
        diag::line(diag::Switch::Always, "[ibkr] disconnect: client already gone");
        return;
    }
    // Dropping the last reference closes the connection and ends every subscription, which
    // wakes the workers blocked on them.
    client.reset();
    diag::line(diag::Switch::Always, "[ibkr] disconnect: client dropped, subscriptions will unblock");
}

}  // namespace quennet::ibkr
