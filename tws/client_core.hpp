#pragma once

#include <atomic>
#include <cstddef>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "tws/client_options.hpp"
#include "tws/error.hpp"
#include "tws/messages.hpp"
#include "tws/rate_limiter.hpp"
#include "tws/route.hpp"
#include "tws/session.hpp"

namespace quennet::tws::detail {

// One gateway connection and its reader thread. The reader decodes every message and hands it
// to the routes it belongs to: by request id, by order id, by message kind, or to every order
// update stream. A reset connection is re-established (same address and client id) up to
// `reconnect_attempts` times; requests in flight fail with ConnectionReset.
class Core {
public:
    static Result<std::shared_ptr<Core>> open(std::string_view address, int client_id, const ClientOptions& options);

    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;
    ~Core();

    // Closes the connection, stops the reader and ends every route ("ended"). Idempotent.
    void close();

    [[nodiscard]] int server_version() const;
    [[nodiscard]] std::string connection_time() const;
    [[nodiscard]] int client_id() const { return client_id_; }
    [[nodiscard]] bool connected() const;
    [[nodiscard]] std::vector<std::string> accounts() const;
    // Counts the connections made: 1 for the first, one more after every reconnect.
    [[nodiscard]] std::uint64_t generation() const;
    // When the gateway last sent anything (the connect's time before its first message).
    [[nodiscard]] std::chrono::steady_clock::time_point last_received() const;
    [[nodiscard]] const ClientOptions& options() const { return options_; }

    int new_request_id() { return next_request_id_.fetch_add(1); }
    int take_order_id() { return next_order_id_.fetch_add(1); }
    // Raises the next order id to at least `id`.
    void skip_order_ids_below(int id);

    struct RouteRequest {
        RouteKind kind = RouteKind::Request;
        int id = 0;                  // request id, or order id for CancelOrder
        std::string payload;         // the request to send once the route is in place (may be empty)
        std::string cancel_payload;  // sent when the route is let go early
        bool wait = true;            // false: refused (Reconnecting) rather than sent after a reconnect
    };
    // Installs a route (waiting up to request_timeout for an exclusive kind to be free), then
    // sends the request.
    Result<std::shared_ptr<Route>> start(RouteRequest request);
    // Removes a route; sends its cancel when it is still live on the current connection.
    void release(const std::shared_ptr<Route>& route);

    // Frames, paces and sends one payload. With `wait`, waits while a reconnect is under way;
    // without, refuses it then (Reconnecting) before writing anything.
    // Returns the connection generation it was sent on.
    Result<std::uint64_t> send(std::string_view payload, bool wait = true);

private:
    enum class State { Connected, Reconnecting, Closed };

    Core(Endpoint endpoint, int client_id, ClientOptions options, Session session);

    void reader_main();
    Error read_until_failure();
    bool reconnect(const Error& cause);
    void fail_requests(const Error& why);
    void finish_all(const Error& why);
    void dispatch(Queued&& message);
    // Queues a message for a route; its consumer is woken with the batch (see wake_consumers).
    void deliver(const std::shared_ptr<Route>& route, Queued message);
    // Wakes the consumers of every route given messages since the last call. The reader calls it
    // every kWakeBatch messages and whenever it is about to wait for more bytes, so a consumer
    // wakes once per batch rather than once per message.
    void wake_consumers();
    // After a wake, outside every lock: when a route held kConsumerBehind messages or more, the
    // reader yields its processor.
    void yield_if_behind();
    void dispatch_notice(Notice&& notice);
    void dispatch_order_message(Queued&& message, int order_id, const std::string* status);
    std::shared_ptr<Route>* slot_for(RouteKind kind);
    [[nodiscard]] Error not_connected_error() const;

    const Endpoint endpoint_;
    const int client_id_;
    const ClientOptions options_;

    mutable std::mutex state_mutex_;
    std::condition_variable state_cv_;
    State state_ = State::Connected;
    std::optional<Error> closed_reason_;
    int server_version_ = 0;
    std::string connection_time_;
    std::vector<std::string> accounts_;
    std::uint64_t generation_ = 1;
    std::atomic<bool> closing_{false};

    std::mutex send_mutex_;    // held while writing; the reader holds it to swap the session
    std::mutex socket_mutex_;  // guards swapping the socket against shutdown() from close()
    RateLimiter limiter_;
    Session session_;

    std::mutex routes_mutex_;
    std::condition_variable slots_cv_;
    std::unordered_map<int, std::shared_ptr<Route>> by_request_;
    std::unordered_multimap<int, std::shared_ptr<Route>> cancels_;
    std::vector<std::shared_ptr<Route>> streams_;
    std::shared_ptr<Route> managed_accounts_slot_;
    std::shared_ptr<Route> next_id_slot_;
    std::shared_ptr<Route> positions_slot_;
    std::shared_ptr<Route> open_orders_slot_;
    std::shared_ptr<Route> completed_orders_slot_;
    std::shared_ptr<Route> current_time_slot_;

    std::atomic<int> next_order_id_{0};
    // Steady-clock ticks of the last bytes received; written by the reader only.
    std::atomic<std::chrono::steady_clock::rep> last_received_{0};
    std::atomic<int> next_request_id_{1'000'000'000};

    // Reader thread only.
    static constexpr int kWakeBatch = 32;
    static constexpr std::size_t kConsumerBehind = 128;  // queued messages
    std::vector<std::shared_ptr<Route>> unwoken_;
    int unwoken_messages_ = 0;
    bool consumer_behind_ = false;

    std::mutex close_mutex_;
    std::thread reader_;
};

}  // namespace quennet::tws::detail
