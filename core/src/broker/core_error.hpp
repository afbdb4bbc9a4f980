#pragma once

#include <expected>
#include <optional>
#include <string>

namespace quennet {

// The kinds of failure the core library reports, in display order.
enum class ErrorKind { Config, Login, Http, WebSocket, Json, Io, LiveAccountGuard };

// The one error type returned by configuration loading, the connect operations and every
// broker operation. `display()` gives the user-facing text.
class CoreError {
public:
    static CoreError config(std::string text) { return {ErrorKind::Config, std::move(text)}; }
    static CoreError login(std::string text) { return {ErrorKind::Login, std::move(text)}; }
    static CoreError http(std::string text) { return {ErrorKind::Http, std::move(text)}; }
    static CoreError websocket(std::string text) { return {ErrorKind::WebSocket, std::move(text)}; }
    static CoreError json(std::string text) { return {ErrorKind::Json, std::move(text)}; }
    static CoreError io(std::string text) { return {ErrorKind::Io, std::move(text)}; }
    static CoreError live_account_guard(std::string account_id, std::optional<bool> paper_money);

    [[nodiscard]] ErrorKind kind() const { return kind_; }
    // The payload text (for LiveAccountGuard: the account id).
    [[nodiscard]] const std::string& message() const { return text_; }
    [[nodiscard]] std::optional<bool> paper_money() const { return paper_money_; }
    [[nodiscard]] std::string display() const;

    bool operator==(const CoreError&) const = default;

private:
    CoreError(ErrorKind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    ErrorKind kind_;
    std::string text_;
    std::optional<bool> paper_money_;
};

template <class T>
using Result = std::expected<T, CoreError>;

// Success or a CoreError.
using Status = Result<void>;

inline std::unexpected<CoreError> fail(CoreError e) { return std::unexpected<CoreError>(std::move(e)); }

}  // namespace quennet
