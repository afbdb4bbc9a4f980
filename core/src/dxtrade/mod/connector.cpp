#include "dxtrade/mod/connector.hpp"

#include "dxtrade/auth/login.hpp"
#include "dxtrade/browser.hpp"

namespace quennet::dxtrade {

DxTradeConnector::DxTradeConnector(Fields fields)
    : base_url_(std::move(fields.base_url)),
      csrf_token_(std::move(fields.csrf_token)),
      tracking_id_(std::move(fields.tracking_id)),
      default_route_(std::move(fields.default_route)),
      agent_(std::move(fields.agent)),
      cookies_(std::move(fields.cookies)),
      account_id_(std::move(fields.account_id)),
      allow_live_(fields.allow_live) {}

std::optional<std::string> DxTradeConnector::account_id() const {
    std::lock_guard lock(account_mutex_);
    return account_id_;
}

std::string DxTradeConnector::cookie_header() const {
    std::lock_guard lock(cookies_mutex_);
    return cookies_.header();
}

net::HeaderList DxTradeConnector::rest_headers() const {
    std::string cookie = cookie_header();
    return dxtrade::rest_headers(base_url_, csrf_token_, tracking_id_, cookie);
}

// Order entry is in orders.cpp, instruments and market data in instruments.cpp, the history
// request in history.cpp and short locates in short_locates.cpp.

Status DxTradeConnector::switch_account(std::string_view account_id) {
    Result<SwitchReply> reply = [&] {
        std::lock_guard lock(cookies_mutex_);
        return send_switch_request(agent_, base_url_, csrf_token_, cookies_, account_id);
    }();
    if (!reply) return fail(reply.error());
    if (reply->status_error) return fail(*reply->status_error);
    std::lock_guard lock(account_mutex_);
    account_id_ = std::string(account_id);
    return {};
}

Result<std::vector<Position>> DxTradeConnector::fetch_positions() { return std::vector<Position>{}; }

Result<std::vector<Order>> DxTradeConnector::fetch_orders() { return std::vector<Order>{}; }

std::string_view DxTradeConnector::name() const { return "dxtrade"; }

void DxTradeConnector::disconnect() {}

}  // namespace quennet::dxtrade
