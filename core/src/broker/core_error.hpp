#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>

namespace quennet {

// The kinds of failure the core library reports, in display order.
enum class ErrorKind { Config, Login, Http, WebSocket, Json, Io, LiveAccountGuard };

// The step of a connect sequence or command at which an error arose. Several steps share one
// ErrorKind (a refused login and an unreachable login page are both HTTP errors), so a caller that
// must tell them apart reads the step. Unknown: nobody tagged the error.
enum class ErrorStep { Unknown, Config, Credentials, Connection, Login, AccountGuard, ReadFailed, BrokerRejected, Timeout,
                       OrderStateUnknown };

// The one error type returned by configuration loading, the connect operations and every
// broker operation. `display()` gives the user-facing text.
class CoreError {
public:
    static CoreError config(std::string text) { return {ErrorKind::Config, std::move(text)}; }
    static CoreError login(std::string text) { return {ErrorKind::Login, std::move(text)}; }
    static CoreError http(std::string text) { return {ErrorKind::Http, std::move(text)}; }
    // An HTTP answer with status `status` that the request failed with.
    static CoreError http(std::string text, long status) {
        CoreError e{ErrorKind::Http, std::move(text)};
        e.http_status_ = status;
        return e;
    }
    static CoreError websocket(std::string text) { return {ErrorKind::WebSocket, std::move(text)}; }
    static CoreError json(std::string text) { return {ErrorKind::Json, std::move(text)}; }
    static CoreError io(std::string text) { return {ErrorKind::Io, std::move(text)}; }
    static CoreError live_account_guard(std::string account_id, std::optional<bool> paper_money);

    [[nodiscard]] ErrorKind kind() const { return kind_; }
    // The payload text (for LiveAccountGuard: the account id).
    [[nodiscard]] const std::string& message() const { return text_; }
    [[nodiscard]] std::optional<bool> paper_money() const { return paper_money_; }
    [[nodiscard]] std::string display() const;

    // The step the error is tagged with. A tag does not take part in equality or display().
    [[nodiscard]] ErrorStep step() const { return step_; }
    // The status of the HTTP answer the error stands for; nothing when no answer came (a transport
    // failure) or the error is not an HTTP one. Like the step, it takes no part in equality or
    // display().
    [[nodiscard]] std::optional<long> http_status() const { return http_status_; }
    // Tags the error with the step that failed, keeping a tag it already has (the innermost step
    // that knows what failed tags first).
    [[nodiscard]] CoreError at_step(ErrorStep step) && {
        if (step_ == ErrorStep::Unknown) step_ = step;
        return std::move(*this);
    }
    [[nodiscard]] CoreError at_step(ErrorStep step) const& { return CoreError(*this).at_step(step); }
    // A line telling the user what to do about the error, shown under it; it takes no part in
    // equality or display().
    [[nodiscard]] const std::optional<std::string>& advice() const { return advice_; }
    [[nodiscard]] CoreError with_advice(std::string advice) && {
        advice_ = std::move(advice);
        return std::move(*this);
    }

    bool operator==(const CoreError& other) const {
        return kind_ == other.kind_ && text_ == other.text_ && paper_money_ == other.paper_money_;
    }

private:
    CoreError(ErrorKind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    ErrorKind kind_;
    std::string text_;
    std::optional<bool> paper_money_;
    ErrorStep step_ = ErrorStep::Unknown;
    std::optional<long> http_status_;
    std::optional<std::string> advice_;
};

template <class T>
using Result = std::expected<T, CoreError>;

// Success or a CoreError.
using Status = Result<void>;

inline std::unexpected<CoreError> fail(CoreError e) { return std::unexpected<CoreError>(std::move(e)); }

}  // namespace quennet
