#include "trade.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "platform/console.hpp"
#include "records_json.hpp"

namespace quennet::cli {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How often a wait looks at Ctrl+C.
constexpr auto kPoll = 50ms;

// How long a working order's confirmation waits for a fill sent right after it.
constexpr auto kSameBurst = 50ms;

constexpr const char* kPreviewLine = "Preview only: nothing was sent. Add --submit to send it.";

std::string upper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
    return out;
}

bool blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c == ' ' || c == '\t'; });
}

const char* command_name(TradeAction action) {
    switch (action) {
        case TradeAction::Buy: return "buy";
        case TradeAction::Sell: return "sell";
        case TradeAction::Cancel: return "cancel";
        case TradeAction::Close: return "close";
    }
    return "buy";
}

std::string number(double value) { return fmt::format("{}", value); }
std::string number_or_dash(const std::optional<double>& value) { return value ? number(*value) : "-"; }

// How an order's status reads for the command waiting on it.
enum class Outcome { Pending, Accepted, Working, Filled, Cancelled, Rejected };

Outcome outcome_of(std::string_view status_text) {
    const std::string status = upper(status_text);
    if (status == "FILLED" || status == "COMPLETED") return Outcome::Filled;
    if (status == "WORKING" || status == "PARTIALLY_FILLED" || status == "PARTIAL_FILL") return Outcome::Working;
    if (status == "PLACED" || status == "ACCEPTED" || status == "NEW") return Outcome::Accepted;
    if (status == "CANCELED" || status == "CANCELLED" || status == "EXPIRED") return Outcome::Cancelled;
    if (status == "REJECTED") return Outcome::Rejected;
    return Outcome::Pending;
}

const char* outcome_name(Outcome outcome) {
    switch (outcome) {
        case Outcome::Pending: return "pending";
        case Outcome::Accepted: return "accepted";
        case Outcome::Working: return "working";
        case Outcome::Filled: return "filled";
        case Outcome::Cancelled: return "cancelled";
        case Outcome::Rejected: return "rejected";
    }
    return "pending";
}

// The quantity and average price an order has filled, from the order or its first leg.
std::optional<double> filled_quantity(const Order& order) {
    if (order.filled_quantity) return order.filled_quantity;
    if (order.legs && !order.legs->empty()) return order.legs->front().filled_quantity;
    return std::nullopt;
}
std::optional<double> average_price(const Order& order) {
    if (order.average_price) return order.average_price;
    if (order.legs && !order.legs->empty()) return order.legs->front().average_price;
    return std::nullopt;
}

bool same_id(const std::optional<std::string>& a, std::string_view b) { return a && !b.empty() && *a == b; }

// The order a command found or will send, as the preview and the result show it.
struct Plan {
    std::string account;
    bool live = false;
    std::string symbol;
    std::string side;
    std::string type;
    double quantity = 0;
    std::optional<double> limit_price;
    std::string time_in_force;
    std::optional<std::string> position_effect;
    std::optional<std::string> instrument_id;
    std::optional<double> last_price;
    std::optional<double> value;
    // close: the position; cancel: the order.
    std::optional<Position> position;
    bool whole_close = false;
    std::optional<Order> order;
    std::string order_id;  // cancel: the id to send
    std::optional<std::string> pre_check;
    std::optional<std::string> pre_check_failure;
    std::vector<std::string> submit_refusals;  // what --submit would refuse, for the preview

    [[nodiscard]] OrderTicket ticket(std::optional<std::string_view> request_id) const {
        return OrderTicket{.symbol = symbol,
                           .side = side,
                           .order_type = type,
                           .quantity = quantity,
                           .limit_price = limit_price,
                           .time_in_force = time_in_force,
                           .position_effect = position_effect ? std::optional<std::string_view>(*position_effect)
                                                              : std::nullopt,
                           .instrument_id = instrument_id ? std::optional<std::string_view>(*instrument_id)
                                                          : std::nullopt,
                           .request_id = request_id};
    }
};

std::string order_summary(const Order& order) {
    return fmt::format("{} {} {} {} {}", order.instrument.value_or("?"), order.side.value_or("?"),
                       order.type.value_or("?"), number_or_dash(order.quantity), order.status.value_or("?"));
}

std::string position_label(const Position& position) {
    const auto& key = position.position_key;
    std::string code = key && key->position_code ? *key->position_code : "?";
    if (key && key->instrument_id) code += fmt::format(" (instrument {})", *key->instrument_id);
    return fmt::format("{}: {} {}", code, position.symbol.value_or("?"), number_or_dash(position.quantity));
}

class TradeRun {
public:
    TradeRun(Connection& connection, const Config& config, const CheckedTrade& trade, Output& output,
             const TradeLimits& limits)
        : connection_(connection), config_(config), trade_(trade), request_(trade.request), output_(output),
          limits_(limits) {}

    int run() {
        // From here on Ctrl+C is a request: once an order may have left, it ends in "state unknown".
        platform::catch_interrupt();
        int status = plan_and_send();
        stop();
        return status;
    }

private:
    // Ends the broker's session once, before the last words, so that the result or the failure
    // (the error object in JSON mode) comes after the broker's own notes.
    void stop() {
        if (stopped_) return;
        stopped_ = true;
        connection_.broker->disconnect();
        if (events_) end_event_stream(*events_);
    }

    // ---- failures ----
    int fail(Failure failure, const std::string& text) {
        stop();
        return output_.fail(failure, text);
    }
    int refuse(Failure failure, const std::string& reason) {
        return fail(failure, fmt::format("Refused: {}. Nothing was sent.", reason));
    }
    int unknown(const std::string& reason) {
        return fail(Failure::StateUnknown,
                    fmt::format("Order state unknown: {}. Check quennet-cli orders before sending it again.", reason));
    }

    // ---- checks before anything is sent ----
    bool check_account(std::string& problem) {
        const AccountState& state = connection_.state;
        if (!state.current_account) {
            problem = "the broker named no account in use";
            return false;
        }
        plan_.account = state.current_account->id;
        plan_.live = state.current_account->paper_money != true;
        const auto& configured = config_.account.id;
        if (configured && *configured != plan_.account) {
            problem = fmt::format("the account in use is {}, not the configured account {}", plan_.account, *configured);
            return false;
        }
        if (!configured && state.accounts.size() > 1) {
            std::vector<std::string> ids;
            for (const auto& a : state.accounts) ids.push_back(a.id);
            problem = fmt::format("no account is configured and the login has several ({}); set [account] id",
                                  fmt::join(ids, ", "));
            return false;
        }
        return true;
    }

    // The position to close, found by position code or instrument id, else by symbol.
    std::expected<Position, std::string> find_position() const {
        std::vector<const Position*> found;
        for (const auto& p : connection_.state.positions) {
            if (p.quantity.value_or(0.0) == 0.0) continue;
            const auto& key = p.position_key;
            if (request_.position) {
                if (key && (same_id(key->position_code, *request_.position) ||
                            same_id(key->instrument_id, *request_.position)) &&
                    (p.symbol == request_.symbol || (key->position_code == request_.symbol)))
                    found.push_back(&p);
            } else if (p.symbol == request_.symbol || (key && key->position_code == request_.symbol)) {
                found.push_back(&p);
            }
        }
        if (found.empty()) {
            return std::unexpected(request_.position ? fmt::format("account {} has no position {} in {}", plan_.account,
                                                                   *request_.position, request_.symbol)
                                                     : fmt::format("account {} has no position in {}", plan_.account,
                                                                   request_.symbol));
        }
        if (found.size() > 1) {
            std::vector<std::string> labels;
            for (const auto* p : found) labels.push_back(position_label(*p));
            return std::unexpected(fmt::format("{} has {} positions; pick one with --position: {}", request_.symbol,
                                               found.size(), fmt::join(labels, "; ")));
        }
        return *found.front();
    }

    std::expected<Order, std::string> find_order() const {
        std::vector<std::string> open;
        for (const auto& o : connection_.state.orders) {
            if (o.final_status == true || outcome_of(o.status.value_or("")) == Outcome::Filled ||
                outcome_of(o.status.value_or("")) == Outcome::Cancelled ||
                outcome_of(o.status.value_or("")) == Outcome::Rejected)
                continue;
            if (o.account && *o.account != plan_.account) continue;
            if (same_id(o.order_id, request_.order_id) || same_id(o.order_chain_id, request_.order_id)) return o;
            open.push_back(fmt::format("{} ({})", o.order_id.value_or("?"), order_summary(o)));
        }
        return std::unexpected(fmt::format("{} is not an open order of account {}; its open orders: {}",
                                           request_.order_id, plan_.account,
                                           open.empty() ? std::string("none") : fmt::format("{}", fmt::join(open, ", "))));
    }

    // The last price the connection knows of the symbol, from a quote.
    static std::optional<double> quote_price(const Quote& quote, std::string_view side) {
        if (quote.last) return quote.last;
        if (side == "BUY" && quote.ask) return quote.ask;
        if (side == "SELL" && quote.bid) return quote.bid;
        return quote.ask ? quote.ask : quote.bid;
    }

    // Asks for the symbol's quote and waits for its first price (at most quote_wait). A broker
    // whose quotes come on the event stream leaves that stream open in events_ for what follows.
    std::optional<double> ask_quote(std::string& problem) {
        auto stream = open_quote_stream(connection_, {plan_.symbol});
        if (!stream) {
            problem = fmt::format("no quote for {}: {}", plan_.symbol, stream.error().display());
            return std::nullopt;
        }
        const auto deadline = Clock::now() + limits_.quote_wait;
        std::optional<double> price;
        while (!price && Clock::now() < deadline && !platform::interrupt_requested()) {
            auto got = stream->events.recv_timeout(std::min<Clock::duration>(kPoll, deadline - Clock::now()));
            if (!got) {
                if (got.error() == RecvError::Disconnected) break;
                continue;
            }
            if (const auto* update = std::get_if<event::PriceUpdate>(&*got); update && update->quote.symbol == plan_.symbol) {
                price = quote_price(update->quote, plan_.side);
            } else if (const auto* failed = std::get_if<event::QuoteFailed>(&*got); failed && failed->symbol == plan_.symbol) {
                problem = fmt::format("no quote for {}: {}", plan_.symbol, failed->message);
                break;
            }
            // Anything else that came first (orders, metrics) is already in the snapshot's past.
        }
        if (!price && problem.empty())
            problem = fmt::format("no quote for {} within {} s", plan_.symbol,
                                  std::chrono::duration_cast<std::chrono::seconds>(limits_.quote_wait).count());
        // The event stream itself carried the quote: keep following it. A stream of its own ends here.
        if (!connection_.start_event_stream.available() && !events_) {
            events_ = std::move(*stream);
        } else {
            end_event_stream(*stream);
        }
        return price;
    }

    // ---- the plan ----
    int plan_and_send() {
        std::string account_problem;
        const bool account_ok = check_account(account_problem);
        if (!account_ok && plan_.account.empty()) return refuse(Failure::AccountGuard, account_problem);

        switch (request_.action) {
            case TradeAction::Buy:
            case TradeAction::Sell: {
                plan_.symbol = request_.symbol;
                plan_.side = request_.action == TradeAction::Buy ? "BUY" : "SELL";
                plan_.type = trade_.limit_price ? "LIMIT" : "MARKET";
                plan_.quantity = trade_.quantity;
                plan_.limit_price = trade_.limit_price;
                plan_.time_in_force = request_.time_in_force;
                break;
            }
            case TradeAction::Close: {
                auto position = find_position();
                if (!position) return refuse(Failure::Refused, position.error());
                if (auto closable = connection_.broker->check_closable(*position); !closable)
                    return refuse(Failure::Refused, closable.error().message());
                const double size = position->quantity.value_or(0.0);
                plan_.symbol = position->symbol.value_or(request_.symbol);
                plan_.side = size > 0 ? "SELL" : "BUY";
                plan_.type = "MARKET";
                plan_.time_in_force = "DAY";
                plan_.quantity = request_.half ? std::floor(std::fabs(size) / 2) : std::fabs(size);
                plan_.whole_close = !request_.half;
                if (plan_.quantity <= 0)
                    return refuse(Failure::Refused, fmt::format("half of the position in {} ({}) is less than one unit",
                                                                plan_.symbol, number(size)));
                if (request_.half) {
                    plan_.position_effect = "CLOSING";
                    if (position->position_key) plan_.instrument_id = position->position_key->instrument_id;
                }
                plan_.position = std::move(*position);
                break;
            }
            case TradeAction::Cancel: {
                auto order = find_order();
                if (!order) return refuse(Failure::Refused, order.error());
                plan_.order_id = order->order_chain_id.value_or(order->order_id.value_or(request_.order_id));
                plan_.symbol = order->instrument.value_or("");
                plan_.order = std::move(*order);
                break;
            }
        }

        // Sending needs the right account, and on a live one --live besides allow_live.
        if (!account_ok) plan_.submit_refusals.push_back(account_problem);
        if (plan_.live && !request_.live)
            plan_.submit_refusals.push_back(
                fmt::format("{} is a live account: sending to it needs --live as well as allow_live", plan_.account));

        if (request_.action != TradeAction::Cancel) {
            if (auto it = connection_.state.quotes.find(plan_.symbol); it != connection_.state.quotes.end())
                plan_.last_price = quote_price(it->second, plan_.side);
            std::string quote_problem;
            // A market order's value comes from a quote asked for now; the guard needs it.
            if (plan_.type == "MARKET" && request_.action != TradeAction::Close) {
                if (auto price = ask_quote(quote_problem)) plan_.last_price = price;
                if (platform::interrupt_requested()) return refuse(Failure::Refused, "interrupted");
            }
            const std::optional<double> price = plan_.limit_price ? plan_.limit_price : plan_.last_price;
            if (price) plan_.value = plan_.quantity * *price;
            // The guard against a slipped finger; reducing a position is never blocked by it.
            if (request_.action != TradeAction::Close && !request_.large) {
                if (plan_.quantity > limits_.max_quantity)
                    plan_.submit_refusals.push_back(fmt::format(
                        "the quantity {} is over {} (add --large to send it)", number(plan_.quantity),
                        number(limits_.max_quantity)));
                if (plan_.value && *plan_.value > limits_.max_value)
                    plan_.submit_refusals.push_back(fmt::format("the order's value {:.2f} is over {} (add --large to send it)",
                                                                *plan_.value, number(limits_.max_value)));
                if (!plan_.value)
                    plan_.submit_refusals.push_back(fmt::format("{}, so the order's value is unknown (add --large to send it)",
                                                                quote_problem.empty() ? "no price" : quote_problem));
            }
            // The platform's own check of an order, where it has one; a close of the whole
            // position goes through the platform's close request, which has none.
            if (!plan_.whole_close || request_.action != TradeAction::Close) {
                auto checked = connection_.broker->check_order(plan_.ticket(std::nullopt));
                if (!checked) {
                    plan_.pre_check_failure = checked.error().display();
                } else if (*checked) {
                    plan_.pre_check = std::move((*checked)->answer);
                    request_id_ = std::move((*checked)->request_id);
                }
            }
        }

        if (!request_.submit) return preview();
        if (!plan_.submit_refusals.empty()) {
            const Failure failure = !account_ok || (plan_.live && !request_.live) ? Failure::AccountGuard : Failure::Refused;
            return refuse(failure, fmt::format("{}", fmt::join(plan_.submit_refusals, "; ")));
        }
        return send();
    }

    // ---- preview ----
    int preview() {
        stop();
        if (output_.json()) {
            output_.document([&](JsonWriter& json) {
                document_head(json, command_name(request_.action));
                json.member("preview", true);
                write_plan(json);
                json.member("refused_with_submit", plan_.submit_refusals);
                json.member("message", kPreviewLine);
            });
            return 0;
        }
        std::ostream& out = output_.out();
        out << fmt::format("{:<17}{}{}\n", "Account:", plan_.account, plan_.live ? " (live)" : " (paper)");
        if (request_.action == TradeAction::Cancel) {
            out << fmt::format("{:<17}{} ({})\n", "Cancel order:", plan_.order_id, order_summary(*plan_.order));
        } else {
            if (plan_.position)
                out << fmt::format("{:<17}{}{}\n", "Close:", position_label(*plan_.position),
                                   plan_.whole_close ? " (whole position)" : " (half)");
            out << fmt::format("{:<17}{}\n", "Symbol:", plan_.symbol);
            out << fmt::format("{:<17}{}\n", "Side:", plan_.side);
            out << fmt::format("{:<17}{}\n", "Type:", plan_.type);
            out << fmt::format("{:<17}{}\n", "Quantity:", number(plan_.quantity));
            out << fmt::format("{:<17}{}\n", "Limit price:", number_or_dash(plan_.limit_price));
            out << fmt::format("{:<17}{}\n", "Time in force:", plan_.time_in_force);
            if (plan_.position_effect) out << fmt::format("{:<17}{}\n", "Position effect:", *plan_.position_effect);
            out << fmt::format("{:<17}{}\n", "Last price:", number_or_dash(plan_.last_price));
            out << fmt::format("{:<17}{}\n", "Value:", plan_.value ? fmt::format("{:.2f}", *plan_.value) : "-");
            if (plan_.pre_check) out << fmt::format("{:<17}{:.500}\n", "Platform check:", *plan_.pre_check);
            if (plan_.pre_check_failure) out << fmt::format("Platform check failed: {}\n", *plan_.pre_check_failure);
        }
        for (const auto& refusal : plan_.submit_refusals)
            out << fmt::format("--submit would refuse it: {}\n", refusal);
        out << kPreviewLine << '\n';
        return 0;
    }

    void write_plan(JsonWriter& json) const {
        json.member("account", plan_.account);
        json.member("live", plan_.live);
        if (request_.action == TradeAction::Cancel) {
            json.member("order_id", plan_.order_id);
            json.key("open_order");
            write_record(json, *plan_.order);
            return;
        }
        json.key("order");
        json.begin_object();
        json.member("symbol", plan_.symbol);
        json.member("side", plan_.side);
        json.member("type", plan_.type);
        json.member("quantity", plan_.quantity);
        json.member("limit_price", plan_.limit_price);
        json.member("time_in_force", plan_.time_in_force);
        json.member("position_effect", plan_.position_effect);
        json.member("instrument_id", plan_.instrument_id);
        json.end_object();
        json.key("position");
        if (plan_.position) {
            write_record(json, *plan_.position);
        } else {
            json.value(nullptr);
        }
        json.member("whole_position", plan_.whole_close);
        json.member("last_price", plan_.last_price);
        json.member("value", plan_.value);
        json.member("pre_check", plan_.pre_check);
        json.member("pre_check_failure", plan_.pre_check_failure);
    }

    // ---- sending ----
    int send() {
        // Follow the broker from before the request leaves, so that no answer is missed.
        if (!events_) {
            auto stream = connection_.start_event_stream();
            if (!stream) {
                return refuse(operation_failure(stream.error()),
                              fmt::format("the broker's event stream could not be started: {}", stream.error().display()));
            }
            events_ = std::move(*stream);
        }
        if (platform::interrupt_requested()) return refuse(Failure::Refused, "interrupted");

        Broker& broker = *connection_.broker;
        Result<PlacedOrder> placed = [&]() -> Result<PlacedOrder> {
            switch (request_.action) {
                case TradeAction::Cancel: return broker.send_cancel(plan_.account, plan_.order_id);
                case TradeAction::Close:
                    if (plan_.whole_close) return broker.send_close(*plan_.position);
                    [[fallthrough]];
                default:
                    return broker.send_order(
                        plan_.ticket(request_id_.empty() ? std::nullopt : std::optional<std::string_view>(request_id_)));
            }
        }();
        if (!placed) {
            const CoreError& error = placed.error();
            if (error.step() == ErrorStep::OrderStateUnknown) return unknown(error.display());
            if (error.step() == ErrorStep::BrokerRejected)
                return fail(Failure::BrokerRejected, fmt::format("Rejected: {}", error.display()));
            return fail(operation_failure(error), fmt::format("Not sent: {}", error.display()));
        }
        placed_ = std::move(*placed);
        return confirm();
    }

    // Whether the order is the one this command sent: by the order id the broker answered with,
    // else by the request id it carries.
    bool is_ours(const Order& order) const {
        if (placed_.order_id)
            return same_id(order.order_id, *placed_.order_id) || same_id(order.order_chain_id, *placed_.order_id);
        return same_id(order.client_order_id, placed_.request_id);
    }

    int confirm() {
        const auto deadline = Clock::now() + limits_.confirm_wait;
        const bool cancelling = request_.action == TradeAction::Cancel;
        std::optional<Order> last;
        // What the broker said while answering the request comes first.
        Outcome outcome = placed_.status ? outcome_of(*placed_.status) : Outcome::Pending;
        std::optional<std::string> rejection;
        std::string ended;
        // An order that is working or accepted may fill at once: what the broker sends in the same
        // breath (within kSameBurst) still counts.
        std::optional<Clock::time_point> working_since;
        auto settled = [&] {
            if (outcome == Outcome::Rejected) return true;
            if (cancelling) return outcome == Outcome::Cancelled || outcome == Outcome::Filled;
            if (outcome == Outcome::Working || outcome == Outcome::Accepted) {
                if (!working_since) working_since = Clock::now();
                return Clock::now() - *working_since >= kSameBurst;
            }
            return outcome != Outcome::Pending;
        };
        while (!settled() && Clock::now() < deadline) {
            if (platform::interrupt_requested()) {
                ended = "interrupted before the broker confirmed it";
                break;
            }
            auto got = events_->events.recv_timeout(std::min<Clock::duration>(kPoll, deadline - Clock::now()));
            if (!got) {
                if (got.error() == RecvError::Disconnected) {
                    ended = "the broker's event stream ended before it confirmed the order";
                    break;
                }
                continue;
            }
            if (const auto* orders = std::get_if<event::Orders>(&*got)) {
                for (const auto& order : orders->orders) {
                    if (!is_ours(order)) continue;
                    last = order;
                    outcome = outcome_of(order.status.value_or(""));
                }
            } else if (const auto* refused = std::get_if<event::OrderRejected>(&*got);
                       refused && placed_.order_id && refused->order_id == *placed_.order_id) {
                rejection = refused->reason;
                outcome = Outcome::Rejected;
            }
        }
        if (!settled()) {
            if (ended.empty())
                ended = fmt::format("the broker did not confirm it within {} s",
                                    std::chrono::duration_cast<std::chrono::seconds>(limits_.confirm_wait).count());
            return unknown(ended);
        }

        const std::string id = placed_.order_id ? *placed_.order_id
                                                : (last && last->order_id ? *last->order_id : std::string("?"));
        if (outcome == Outcome::Rejected) {
            const std::string reason = rejection ? *rejection : fmt::format("status {}", last ? last->status.value_or("?") : "?");
            return fail(Failure::BrokerRejected, cancelling ? fmt::format("Cancel of order {} rejected: {}", id, reason)
                                                            : fmt::format("Order {} rejected: {}", id, reason));
        }
        if (cancelling && outcome == Outcome::Filled)
            return fail(Failure::BrokerRejected, fmt::format("Order {} filled before it could be cancelled", id));
        stop();

        std::string line;
        switch (outcome) {
            case Outcome::Filled: {
                const auto qty = last ? filled_quantity(*last) : std::nullopt;
                const auto avg = last ? average_price(*last) : std::nullopt;
                line = fmt::format("Order {} filled", id);
                if (qty) line += fmt::format(": {}", number(*qty));
                if (avg && *avg > 0) line += fmt::format(" at {}", number(*avg));
                break;
            }
            case Outcome::Cancelled: line = fmt::format("Order {} cancelled", id); break;
            case Outcome::Accepted: line = fmt::format("Order {} accepted", id); break;
            default: line = fmt::format("Order {} working", id); break;
        }
        if (output_.json()) {
            output_.document([&](JsonWriter& json) {
                document_head(json, command_name(request_.action));
                json.member("preview", false);
                write_plan(json);
                json.key("result");
                json.begin_object();
                json.member("order_id", id);
                json.member("request_id", placed_.request_id.empty() ? std::nullopt : std::optional(placed_.request_id));
                json.member("outcome", outcome_name(outcome));
                json.member("message", line);
                json.member("answer", placed_.answer);
                json.key("broker_order");
                if (last) {
                    write_record(json, *last);
                } else {
                    json.value(nullptr);
                }
                json.end_object();
            });
        } else {
            output_.out() << line << '\n';
        }
        // Nobody saw the result: as far as the user knows, the state is unknown.
        if (!output_.flush()) return unknown("the result could not be written to standard output");
        return 0;
    }

    Connection& connection_;
    const Config& config_;
    const CheckedTrade& trade_;
    const TradeRequest& request_;
    Output& output_;
    const TradeLimits& limits_;
    Plan plan_;
    std::string request_id_;
    std::optional<EventStream> events_;
    PlacedOrder placed_;
    bool stopped_ = false;
};

}  // namespace

std::optional<double> parse_positive_number(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    auto [stop, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if (text.empty() || ec != std::errc{} || stop != end || !std::isfinite(value) || !(value > 0)) return std::nullopt;
    return value;
}

std::expected<CheckedTrade, std::string> check_trade_request(TradeRequest request) {
    CheckedTrade out;
    if (request.action != TradeAction::Cancel && blank(request.symbol)) return std::unexpected("the symbol is empty");
    if (request.action == TradeAction::Cancel && blank(request.order_id)) return std::unexpected("the order id is empty");
    if (request.action == TradeAction::Buy || request.action == TradeAction::Sell) {
        auto quantity = parse_positive_number(request.quantity);
        if (!quantity)
            return std::unexpected(
                fmt::format("the quantity must be a number greater than zero, not \"{}\"", request.quantity));
        out.quantity = *quantity;
        if (request.limit) {
            auto price = parse_positive_number(*request.limit);
            if (!price)
                return std::unexpected(
                    fmt::format("the limit price must be a number greater than zero, not \"{}\"", *request.limit));
            out.limit_price = *price;
        }
        std::string tif = upper(request.time_in_force);
        if (tif != "DAY" && tif != "GTC" && tif != "IOC")
            return std::unexpected(fmt::format("the time in force must be DAY, GTC or IOC, not \"{}\"", request.time_in_force));
        request.time_in_force = std::move(tif);
    }
    if (request.position && blank(*request.position)) return std::unexpected("the position code is empty");
    out.request = std::move(request);
    return out;
}

int run_trade(Connection& connection, const Config& config, const CheckedTrade& trade, Output& output,
              const TradeLimits& limits) {
    return TradeRun(connection, config, trade, output, limits).run();
}

}  // namespace quennet::cli
