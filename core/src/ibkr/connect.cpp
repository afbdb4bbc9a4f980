// The connect sequence of the Interactive Brokers connector.
#include "ibkr/connect.hpp"

#include <atomic>
#include <cstdint>

#include <fmt/format.h>

#include "ibkr/ibkr_broker.hpp"
#include "ibkr/mapping.hpp"
#include "ibkr/order_ids.hpp"
#include "ibkr/quotes.hpp"
#include "ibkr/reads.hpp"
#include "ibkr/records.hpp"
#include "ibkr/workers.hpp"
#include "platform/diag.hpp"
#include "tws/protocol.hpp"

namespace quennet::ibkr {
namespace {

constexpr const char* kDefaultGatewayAddress = "127.0.0.1:4002";
constexpr std::int32_t kDefaultClientId = 2001;
// A managed-accounts request that fails because the connection was reset is repeated at once,
// at most this many times.
constexpr int kManagedAccountsRepeats = 3;

// Every connect attempt of the process takes the next value; the client id is offset by it.
std::atomic<std::int32_t> g_connect_counter{0};

std::int32_t offset_client_id(std::int32_t configured, std::int32_t taken) {
    // Wraps like the 32-bit addition it is, without overflow in signed arithmetic.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(configured) + static_cast<std::uint32_t>(taken));
}

tws::Result<std::vector<std::string>> managed_accounts(const tws::Client& client) {
    auto accounts = client.managed_accounts();
    for (int repeat = 0; repeat < kManagedAccountsRepeats; ++repeat) {
        if (accounts || accounts.error().kind() != tws::ErrorKind::ConnectionReset) break;
        accounts = client.managed_accounts();
    }
    return accounts;
}

}  // namespace

int connect_attempts() { return g_connect_counter.load(); }

Result<Connection> connect(const Config& config) { return connect(config, IbkrOptions{}); }

Result<Connection> connect(const Config& config, const IbkrOptions& options) {
    const std::int32_t client_id =
        offset_client_id(config.broker.client_id.value_or(kDefaultClientId), g_connect_counter.fetch_add(1));
    return connect_as(config, options, client_id);
}

Result<Connection> connect_as(const Config& config, const IbkrOptions& options, std::int32_t client_id) {
    const std::string address = config.broker.gateway_address.value_or(kDefaultGatewayAddress);
    diag::line(diag::Switch::Always, "[ibkr] connecting to {} with client_id={}", address, client_id);

    auto client = tws::Client::connect(address, client_id, options.client);
    if (!client) {
        const std::string& text = client.error().message();
        CoreError error = CoreError::config(fmt::format("Failed to connect to TWS/Gateway at {} (client_id={}): {}{}",
                                                        address, client_id, text, connect_failure_hint(text)))
                              .at_step(ErrorStep::Connection);
        if (client.error().code() == tws::protocol::kCodeClientIdInUse) {
            error = std::move(error).with_advice(
                fmt::format("client id {} is in use by another program: pass --client-id N", client_id));
        }
        return fail(std::move(error));
    }
    diag::line(diag::Switch::Always, "[ibkr] connected successfully (server_version={})", client->server_version());

    auto accounts = managed_accounts(*client);
    if (!accounts) {
        return fail(CoreError::config(fmt::format("Failed to get managed accounts: {}", accounts.error().message())).at_step(ErrorStep::Connection));
    }
    if (accounts->empty()) return fail(CoreError::config("No managed accounts returned by TWS").at_step(ErrorStep::Login));

    std::string selected = accounts->front();
    if (const auto& preferred = config.account.id) {
        for (const auto& code : *accounts) {
            if (code == *preferred) {
                selected = code;
                break;
            }
        }
    }

    std::vector<Account> available;
    available.reserve(accounts->size());
    for (const auto& code : *accounts) available.push_back(account_record(code));
    AccountState state = AccountState::create();
    state.apply(event::Accounts{.available = std::move(available), .current = account_record(selected)});

    if (!config.account.allow_live && state.current_account && state.current_account->paper_money == false) {
        return fail(CoreError::live_account_guard(state.current_account->id, false).at_step(ErrorStep::AccountGuard));
    }

    // Each read keeps what arrived; a read that stopped early is named in read_failures.
    std::vector<ReadFailure> read_failures;
    auto note_failure = [&read_failures](const char* read, std::optional<std::string>& failure) {
        if (failure) read_failures.push_back(ReadFailure{.read = read, .reason = std::move(*failure)});
    };
    auto positions = read_positions(*client, selected);
    if (!positions.value.empty()) {
        state.apply(event::Positions{.account_id = selected, .positions = std::move(positions.value)});
    }
    note_failure("positions", positions.failure);
    // This client's own open orders: its next order id goes above theirs.
    std::vector<tws::OpenOrder> own_orders;
    auto orders = read_open_orders(*client, [&own_orders, id = client->client_id()](const tws::OpenOrder& o) {
        if (o.order.client_id == id) own_orders.push_back(o);
    });
    if (auto floor = first_id_above_own_orders(client->client_id(), own_orders, {})) {
        client->skip_order_ids_below(*floor);
    }
    if (!orders.value.empty()) state.apply(event::Orders{.account_id = selected, .orders = std::move(orders.value)});
    note_failure("open orders", orders.failure);
    auto summary = read_account_summary(*client, selected);
    if (summary.value) {
        state.apply(event::AccountMetrics{.metrics = std::move(*summary.value), .account_id = selected});
    }
    note_failure("account summary", summary.failure);

    auto order_updates = client->order_update_stream();
    if (!order_updates) {
        return fail(
            CoreError::config(fmt::format("Failed to start order update stream: {}", order_updates.error().message())).at_step(ErrorStep::Connection));
    }
    auto pnl = client->pnl(selected, "");
    if (!pnl) return fail(CoreError::config(fmt::format("Failed to start P&L stream: {}", pnl.error().message())).at_step(ErrorStep::Connection));

    auto shared = std::make_shared<BrokerShared>(std::move(*client), selected);
    auto starter = make_event_stream_starter(shared, std::move(*order_updates), std::move(*pnl), options);
    auto quotes = make_quote_stream_starter(shared, options);
    return Connection{.state = std::move(state),
                      .broker = std::make_shared<IbkrBroker>(std::move(shared)),
                      .start_event_stream = std::move(starter),
                      .read_failures = std::move(read_failures),
                      .start_quote_stream = std::move(quotes),
                      // The order stream sends each order on its own as it changes.
                      .order_events = OrderEvents::Changes,
                      // Orders placed elsewhere (another client id, TWS itself) send this client no updates.
                      .order_reread_period = options.order_reread,
                      // The gateway sends live updates of an order only to the client id that placed
                      // it: a reconnection keeps this one, and takes nothing from the connect counter.
                      .reconnect = [config, options, client_id] { return connect_as(config, options, client_id); }};
}

}  // namespace quennet::ibkr
