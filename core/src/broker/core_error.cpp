#include "broker/core_error.hpp"

#include <fmt/format.h>

namespace quennet {

CoreError CoreError::live_account_guard(std::string account_id, std::optional<bool> paper_money) {
    CoreError e{ErrorKind::LiveAccountGuard, std::move(account_id)};
    e.paper_money_ = paper_money;
    return e;
}

std::string CoreError::display() const {
    switch (kind_) {
        case ErrorKind::Config: return fmt::format("config error: {}", text_);
        case ErrorKind::Login: return fmt::format("login failed: {}", text_);
        case ErrorKind::Http: return fmt::format("HTTP error: {}", text_);
        case ErrorKind::WebSocket: return fmt::format("WebSocket error: {}", text_);
        case ErrorKind::Json: return fmt::format("JSON error: {}", text_);
        case ErrorKind::Io: return fmt::format("IO error: {}", text_);
        case ErrorKind::LiveAccountGuard: {
            std::string flag = paper_money_ ? fmt::format("Some({})", *paper_money_) : "None";
            return fmt::format(
                "live account guard: account {} is not a paper account (paperMoney={}). "
                "Set allow_live = true to trade on live accounts.",
                text_, flag);
        }
    }
    return text_;
}

}  // namespace quennet
