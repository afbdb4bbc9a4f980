#include "tws/client_core.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "tws/decoder.hpp"
#include "tws/frame_reader.hpp"
#include "tws/log.hpp"
#include "tws/protocol.hpp"

namespace quennet::tws::detail {
namespace {

using Clock = std::chrono::steady_clock;

bool is_terminal_status(const std::string& status) {
    return status == "Cancelled" || status == "ApiCancelled" || status == "Filled" || status == "Inactive";
}

void raise_to(std::atomic<int>& counter, int value) {
    int current = counter.load();
    while (current < value && !counter.compare_exchange_weak(current, value)) {
    }
}

std::string_view kind_name(RouteKind kind) {
    switch (kind) {
        case RouteKind::ManagedAccounts: return "managed-accounts";
        case RouteKind::NextValidId: return "next-valid-id";
        case RouteKind::Positions: return "positions";
        case RouteKind::OpenOrders: return "open-orders";
        case RouteKind::CompletedOrders: return "completed-orders";
        case RouteKind::CurrentTime: return "current-time";
        default: return "request";
    }
}

}  // namespace

Result<std::shared_ptr<Core>> Core::open(std::string_view address, int client_id, const ClientOptions& options) {
    auto endpoint = parse_endpoint(address);
    if (!endpoint) return std::unexpected(endpoint.error());
    auto session = establish(*endpoint, client_id, options);
    if (!session) return std::unexpected(session.error());
    std::shared_ptr<Core> core(new Core(std::move(*endpoint), client_id, options, std::move(*session)));
    core->reader_ = std::thread([raw = core.get()] { raw->reader_main(); });
    return core;
}

Core::Core(Endpoint endpoint, int client_id, ClientOptions options, Session session)
    : endpoint_(std::move(endpoint)),
      client_id_(client_id),
      options_(std::move(options)),
      limiter_(options_.max_messages_per_second),
      session_(std::move(session)) {
    server_version_ = session_.server_version;
    connection_time_ = session_.connection_time;
    accounts_ = session_.accounts;
    next_order_id_ = session_.next_valid_id;
    limiter_.record(Clock::now());  // startApi counts against the gateway's limit too
    last_received_ = Clock::now().time_since_epoch().count();
}

Core::~Core() { close(); }

void Core::skip_order_ids_below(int id) { raise_to(next_order_id_, id); }

void Core::close() {
    std::lock_guard close_lock(close_mutex_);
    {
        std::lock_guard lock(state_mutex_);
        closing_ = true;
    }
    state_cv_.notify_all();
    slots_cv_.notify_all();
    {
        std::lock_guard lock(socket_mutex_);
        session_.socket.shutdown();
    }
    if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id()) reader_.join();
}

int Core::server_version() const {
    std::lock_guard lock(state_mutex_);
    return server_version_;
}

std::string Core::connection_time() const {
    std::lock_guard lock(state_mutex_);
    return connection_time_;
}

bool Core::connected() const {
    std::lock_guard lock(state_mutex_);
    return state_ == State::Connected && !closing_;
}

std::vector<std::string> Core::accounts() const {
    std::lock_guard lock(state_mutex_);
    return accounts_;
}

std::uint64_t Core::generation() const {
    std::lock_guard lock(state_mutex_);
    return generation_;
}

std::chrono::steady_clock::time_point Core::last_received() const {
    return Clock::time_point(Clock::duration(last_received_.load()));
}

Error Core::not_connected_error() const {
    if (closed_reason_) return *closed_reason_;
    return Error(ErrorKind::NotConnected, "No connection to the gateway: the client was closed");
}

// ---- sending ---------------------------------------------------------------------------------

Result<std::uint64_t> Core::send(std::string_view payload, bool wait) {
    {
        std::unique_lock lock(state_mutex_);
        if (wait && state_ == State::Reconnecting) {
            auto limit = (options_.connect_timeout + options_.handshake_timeout + options_.reconnect_backoff * 8) *
                         (options_.reconnect_attempts + 1);
            state_cv_.wait_for(lock, limit, [&] { return state_ != State::Reconnecting || closing_; });
        }
        if (closing_ || state_ == State::Closed) return std::unexpected(not_connected_error());
        if (state_ == State::Reconnecting) {
            if (!wait) return make_error(ErrorKind::Reconnecting, "not sent: reconnecting to the gateway");
            return make_error(ErrorKind::ConnectionReset, "connection reset: reconnecting to the gateway");
        }
    }
    std::lock_guard send_lock(send_mutex_);
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(state_mutex_);
        if (closing_ || state_ == State::Closed) return std::unexpected(not_connected_error());
        if (state_ != State::Connected) {
            if (!wait) return make_error(ErrorKind::Reconnecting, "not sent: reconnecting to the gateway");
            return make_error(ErrorKind::ConnectionReset, "connection reset: reconnecting to the gateway");
        }
        generation = generation_;
    }
    limiter_.acquire();
    if (auto sent = session_.socket.send_all(frame(payload)); !sent) {
        if (sent.error().kind() == ErrorKind::ConnectionReset && closing_) return std::unexpected(not_connected_error());
        return std::unexpected(sent.error());
    }
    return generation;
}

// ---- routes ----------------------------------------------------------------------------------

std::shared_ptr<Route>* Core::slot_for(RouteKind kind) {
    switch (kind) {
        case RouteKind::ManagedAccounts: return &managed_accounts_slot_;
        case RouteKind::NextValidId: return &next_id_slot_;
        case RouteKind::Positions: return &positions_slot_;
        case RouteKind::OpenOrders: return &open_orders_slot_;
        case RouteKind::CompletedOrders: return &completed_orders_slot_;
        case RouteKind::CurrentTime: return &current_time_slot_;
        default: return nullptr;
    }
}

Result<std::shared_ptr<Route>> Core::start(RouteRequest request) {
    {
        std::lock_guard lock(state_mutex_);
        if (closing_ || state_ == State::Closed) return std::unexpected(not_connected_error());
    }
    auto route = std::make_shared<Route>(request.kind, request.id);
    route->cancel_payload = std::move(request.cancel_payload);
    {
        std::unique_lock lock(routes_mutex_);
        if (auto* slot = slot_for(request.kind)) {
            bool free = slots_cv_.wait_for(lock, options_.request_timeout, [&] { return !*slot || closing_; });
            if (closing_) return std::unexpected(not_connected_error());
            if (!free) {
                return make_error(ErrorKind::Timeout,
                                  fmt::format("another {} request is still running after {} ms",
                                              kind_name(request.kind), options_.request_timeout.count()));
            }
            *slot = route;
        } else if (request.kind == RouteKind::OrderStream) {
            streams_.push_back(route);
        } else if (request.kind == RouteKind::CancelOrder) {
            cancels_.emplace(request.id, route);
        } else {
            by_request_[request.id] = route;
        }
    }
    if (!request.payload.empty()) {
        auto sent = send(request.payload, request.wait);
        if (!sent) {
            route->finish(sent.error());
            release(route);
            return std::unexpected(sent.error());
        }
        route->generation = *sent;
    } else {
        std::lock_guard lock(state_mutex_);
        route->generation = generation_;
    }
    return route;
}

void Core::release(const std::shared_ptr<Route>& route) {
    {
        std::lock_guard lock(routes_mutex_);
        if (auto* slot = slot_for(route->kind()); slot && *slot == route) slot->reset();
        if (route->kind() == RouteKind::Request) {
            auto it = by_request_.find(route->id());
            if (it != by_request_.end() && it->second == route) by_request_.erase(it);
        }
        if (route->kind() == RouteKind::OrderStream) std::erase(streams_, route);
        if (route->kind() == RouteKind::CancelOrder) {
            auto [lo, hi] = cancels_.equal_range(route->id());
            for (auto it = lo; it != hi; ++it) {
                if (it->second == route) {
                    cancels_.erase(it);
                    break;
                }
            }
        }
    }
    slots_cv_.notify_all();
    if (!route->cancel_payload.empty() && !route->finished()) {
        bool live = false;
        {
            std::lock_guard lock(state_mutex_);
            live = !closing_ && state_ == State::Connected && route->generation == generation_;
        }
        if (live) {
            if (auto sent = send(route->cancel_payload, false); !sent) debug("cancel not sent: {}", sent.error().message());
        }
    }
    route->finish(Error(ErrorKind::Ended, "the subscription was cancelled"));
}

void Core::fail_requests(const Error& why) {
    std::lock_guard lock(routes_mutex_);
    for (auto& [id, route] : by_request_) route->finish(why);
    for (auto& [id, route] : cancels_) route->finish(why);
    for (auto* slot : {&managed_accounts_slot_, &next_id_slot_, &positions_slot_, &open_orders_slot_,
                       &completed_orders_slot_, &current_time_slot_}) {
        if (*slot) (*slot)->finish(why);
    }
}

void Core::finish_all(const Error& why) {
    fail_requests(why);
    std::lock_guard lock(routes_mutex_);
    for (auto& route : streams_) route->finish(why);
}

// ---- reading ---------------------------------------------------------------------------------

void Core::reader_main() {
    for (;;) {
        Error failure = read_until_failure();
        wake_consumers();
        if (closing_) break;
        if (failure.kind() == ErrorKind::Protocol) {
            debug("closing the connection: {}", failure.message());
            Error why(ErrorKind::Protocol, fmt::format("{}; the connection was closed", failure.message()));
            {
                std::lock_guard lock(state_mutex_);
                state_ = State::Closed;
                closed_reason_ = why;
            }
            state_cv_.notify_all();
            {
                std::lock_guard lock(socket_mutex_);
                session_.socket.shutdown();
            }
            finish_all(why);
            return;
        }
        debug("connection lost: {}", failure.message());
        {
            std::lock_guard lock(state_mutex_);
            state_ = State::Reconnecting;
        }
        fail_requests(Error(ErrorKind::ConnectionReset, failure.message()));
        if (!reconnect(failure)) {
            if (closing_) break;
            Error why = not_connected_error();
            finish_all(why);
            return;
        }
    }
    {
        std::lock_guard lock(state_mutex_);
        state_ = State::Closed;
        if (!closed_reason_) closed_reason_ = Error(ErrorKind::NotConnected, "No connection to the gateway: the client was closed");
    }
    state_cv_.notify_all();
    finish_all(Error(ErrorKind::Ended, "the connection was closed"));
}

Error Core::read_until_failure() {
    constexpr std::size_t kReceiveChunk = 65536;
    for (;;) {
        for (;;) {
            auto next = session_.frames.next();
            if (!next) return next.error();
            if (!*next) break;
            int version = server_version_;  // only the reader writes it
            auto message = decode_queued(**next, version);
            if (!message) return message.error();
            dispatch(std::move(*message));
            if (unwoken_messages_ == 0) yield_if_behind();  // just woken
        }
        wake_consumers();  // before waiting for more bytes
        yield_if_behind();
        auto n = session_.frames.receive_into(kReceiveChunk, [&](char* into, std::size_t room) {
            return session_.socket.receive(into, room, std::nullopt);
        });
        if (!n) return n.error();
        last_received_ = Clock::now().time_since_epoch().count();
    }
}

bool Core::reconnect(const Error& cause) {
    Error last = cause;
    auto pause = options_.reconnect_backoff;
    for (int attempt = 0; attempt < options_.reconnect_attempts; ++attempt) {
        if (attempt > 0) {
            std::unique_lock lock(state_mutex_);
            state_cv_.wait_for(lock, pause, [&] { return closing_.load(); });
            pause *= 2;
        }
        if (closing_) return false;
        auto session = establish(endpoint_, client_id_, options_, &closing_);
        if (!session) {
            debug("reconnect attempt {} failed: {}", attempt + 1, session.error().message());
            last = session.error();
            continue;
        }
        {
            std::lock_guard send_lock(send_mutex_);
            std::lock_guard socket_lock(socket_mutex_);
            if (closing_) return false;
            session_ = std::move(*session);
            limiter_.record(Clock::now());
        }
        last_received_ = Clock::now().time_since_epoch().count();
        raise_to(next_order_id_, session_.next_valid_id);
        {
            std::lock_guard lock(state_mutex_);
            server_version_ = session_.server_version;
            connection_time_ = session_.connection_time;
            accounts_ = session_.accounts;
            ++generation_;
            state_ = State::Connected;
        }
        state_cv_.notify_all();
        debug("reconnected to {} (attempt {})", endpoint_.text, attempt + 1);
        return true;
    }
    {
        std::lock_guard lock(state_mutex_);
        state_ = State::Closed;
        closed_reason_ = Error(ErrorKind::NotConnected,
                               fmt::format("No connection to the gateway: the connection was lost ({}) and "
                                           "reconnecting failed: {}",
                                           cause.message(), last.message()));
    }
    state_cv_.notify_all();
    return false;
}

// ---- routing ---------------------------------------------------------------------------------

void Core::deliver(const std::shared_ptr<Route>& route, Queued message) {
    if (route->push(std::move(message), /*wake=*/false) >= kConsumerBehind) consumer_behind_ = true;
    if (std::find(unwoken_.begin(), unwoken_.end(), route) == unwoken_.end()) unwoken_.push_back(route);
    if (++unwoken_messages_ >= kWakeBatch) wake_consumers();
}

void Core::wake_consumers() {
    for (auto& route : unwoken_) route->wake();
    unwoken_.clear();
    unwoken_messages_ = 0;
}

void Core::yield_if_behind() {
    if (!consumer_behind_) return;
    // A consumer has fallen far behind: let it run before decoding further ahead. When the
    // processors are shared, this keeps the decoded messages waiting in memory few.
    consumer_behind_ = false;
    std::this_thread::yield();
}

void Core::dispatch(Queued&& message) {
    if (auto* m = peek<ManagedAccounts>(message)) {
        {
            std::lock_guard lock(state_mutex_);
            accounts_ = m->accounts;
        }
        std::lock_guard lock(routes_mutex_);
        if (managed_accounts_slot_) deliver(managed_accounts_slot_, std::move(message));
        return;
    }
    if (auto* id = peek<NextValidId>(message)) {
        raise_to(next_order_id_, id->order_id);
        std::lock_guard lock(routes_mutex_);
        if (next_id_slot_) deliver(next_id_slot_, std::move(message));
        return;
    }
    if (auto* n = peek<Notice>(message)) return dispatch_notice(std::move(*n));
    if (holds<Position>(message) || holds<PositionEnd>(message)) {
        std::lock_guard lock(routes_mutex_);
        if (!positions_slot_) return;
        if (holds<PositionEnd>(message)) {
            if (positions_slot_->end_marker_seen) return;
            positions_slot_->end_marker_seen = true;
        }
        deliver(positions_slot_, std::move(message));
        return;
    }
    if (auto* o = peek<OpenOrder>(message)) {
        int id = o->order_id;
        return dispatch_order_message(std::move(message), id, nullptr);
    }
    if (auto* s = peek<OrderStatus>(message)) {
        int id = s->order_id;
        std::string status = s->status;
        return dispatch_order_message(std::move(message), id, &status);
    }
    if (holds<OpenOrderEnd>(message)) {
        std::lock_guard lock(routes_mutex_);
        if (open_orders_slot_ && !open_orders_slot_->end_marker_seen) {
            // The end of a read's answer, which the order streams never saw either.
            open_orders_slot_->end_marker_seen = true;
            deliver(open_orders_slot_, std::move(message));
        } else {
            for (auto& stream : streams_) deliver(stream, message);
        }
        return;
    }
    if (auto* skipped = peek<Skipped>(message)) {
        auto id = static_cast<protocol::In>(skipped->message_id);
        if (id == protocol::In::ExecutionData || id == protocol::In::ExecutionDataEnd ||
            id == protocol::In::CommissionReport) {
            std::lock_guard lock(routes_mutex_);
            for (auto& stream : streams_) deliver(stream, message);
        } else {
            debug("skipped message id {}", skipped->message_id);
        }
        return;
    }
    if (holds<CompletedOrder>(message) || holds<CompletedOrdersEnd>(message)) {
        std::lock_guard lock(routes_mutex_);
        if (!completed_orders_slot_) return;
        if (holds<CompletedOrdersEnd>(message)) {
            if (completed_orders_slot_->end_marker_seen) return;
            completed_orders_slot_->end_marker_seen = true;
        }
        deliver(completed_orders_slot_, std::move(message));
        return;
    }
    if (holds<CurrentTime>(message)) {
        std::lock_guard lock(routes_mutex_);
        if (current_time_slot_) deliver(current_time_slot_, std::move(message));
        return;
    }

    // Everything else carries a request id.
    int request_id = std::visit(
        [](auto& slot) -> int {
            const auto& m = open_slot(slot);
            if constexpr (requires { m.request_id; }) {
                return m.request_id;
            } else {
                return -1;
            }
        },
        message);
    std::lock_guard lock(routes_mutex_);
    auto it = by_request_.find(request_id);
    if (it == by_request_.end()) {
        debug("no request waits for id {}", request_id);
        return;
    }
    auto& route = it->second;
    if (holds<AccountSummaryEnd>(message) || holds<ContractDataEnd>(message)) {
        if (route->end_marker_seen) return;  // the gateway sometimes repeats the end
        route->end_marker_seen = true;
    }
    deliver(route, std::move(message));
}

void Core::dispatch_order_message(Queued&& message, int order_id, const std::string* status) {
    std::lock_guard lock(routes_mutex_);
    // While an open-orders read runs, its answer (and any change pushed meanwhile, which the
    // answer then holds) goes to the read alone: a read never shows up on the order streams.
    const bool read_running = open_orders_slot_ && !open_orders_slot_->end_marker_seen;
    if (!read_running) {
        for (auto& stream : streams_) deliver(stream, message);
    }
    auto [lo, hi] = cancels_.equal_range(order_id);
    for (auto it = lo; it != hi; ++it) {
        deliver(it->second, message);
        if (status != nullptr && is_terminal_status(*status)) {
            it->second->finish(Error(ErrorKind::Ended, fmt::format("order {} is {}", order_id, *status)));
        }
    }
    if (open_orders_slot_) deliver(open_orders_slot_, std::move(message));
}

void Core::dispatch_notice(Notice&& notice) {
    std::lock_guard lock(routes_mutex_);
    if (notice.id < 0) {
        debug("notice {}: {}", notice.code, notice.message);
        for (auto& stream : streams_) deliver(stream, notice);
        return;
    }
    if (auto it = by_request_.find(notice.id); it != by_request_.end()) {
        if (notice.is_warning()) {
            deliver(it->second, std::move(notice));
        } else {
            it->second->finish(Error(ErrorKind::Gateway, fmt::format("error {}: {}", notice.code, notice.message),
                                     notice.code));
        }
        return;
    }
    // Not a request: an order id.
    bool taken = !streams_.empty();
    for (auto& stream : streams_) deliver(stream, notice);
    auto [lo, hi] = cancels_.equal_range(notice.id);
    for (auto it = lo; it != hi; ++it) {
        taken = true;
        deliver(it->second, notice);
        if (!notice.is_warning() && notice.code != protocol::kCodeOrderCancelled) {
            it->second->finish(Error(ErrorKind::Gateway, fmt::format("error {}: {}", notice.code, notice.message),
                                     notice.code));
        }
    }
    if (!taken) debug("error for id {} ({}): {}", notice.id, notice.code, notice.message);
}

}  // namespace quennet::tws::detail
