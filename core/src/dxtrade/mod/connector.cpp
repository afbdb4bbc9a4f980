#include "dxtrade/mod/connector.hpp"

#include <fmt/format.h>

#include "dxtrade/auth/login.hpp"
#include "dxtrade/browser.hpp"

namespace quennet::dxtrade {

namespace {

// Order entry, instruments, history and short locates come with a later change.
CoreError not_implemented(std::string_view operation) {
    return CoreError::http(fmt::format("{} is not implemented yet for DXtrade", operation));
}

}  // namespace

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

Result<std::string> DxTradeConnector::place_order(std::string_view, std::string_view, std::string_view, double,
                                                  std::optional<double>, std::string_view,
                                                  std::optional<std::string_view>, std::optional<std::string_view>) {
    return fail(not_implemented("place_order"));
}

Result<std::string> DxTradeConnector::cancel_order(std::string_view, std::string_view) {
    return fail(not_implemented("cancel_order"));
}

Result<std::string> DxTradeConnector::close_position(std::string_view, std::string_view) {
    return fail(not_implemented("close_position"));
}

Result<std::vector<SymbolMatch>> DxTradeConnector::search_symbols(std::string_view) {
    return fail(not_implemented("search_symbols"));
}

Result<Instrument> DxTradeConnector::get_instrument(std::string_view) { return fail(not_implemented("get_instrument")); }

Status DxTradeConnector::subscribe_market_data(std::span<const std::string>) {
    return fail(not_implemented("subscribe_market_data"));
}

Result<std::vector<Position>> DxTradeConnector::fetch_positions() { return std::vector<Position>{}; }

Result<std::vector<Order>> DxTradeConnector::fetch_orders() { return std::vector<Order>{}; }

std::string_view DxTradeConnector::name() const { return "dxtrade"; }

Status DxTradeConnector::request_order_history(std::int64_t, std::int64_t) {
    return fail(not_implemented("request_order_history"));
}

Status DxTradeConnector::short_locate_issue(std::string_view, std::int64_t) {
    return fail(not_implemented("short_locate_issue"));
}

Status DxTradeConnector::short_locate_accept(std::string_view) { return fail(not_implemented("short_locate_accept")); }

Status DxTradeConnector::short_locate_decline(std::string_view) { return fail(not_implemented("short_locate_decline")); }

void DxTradeConnector::disconnect() {}

}  // namespace quennet::dxtrade
