#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "broker/broker.hpp"
#include "dxtrade/auth/cookie_jar.hpp"
#include "net/http_client.hpp"

namespace quennet::dxtrade {

// The DXtrade connector behind the Broker interface. Built once by the connect sequence and
// shared; it changes only through its two locks (cookies, account id), which are never held
// together.
class DxTradeConnector final : public Broker {
public:
    struct Fields {
        std::string base_url;  // without trailing '/'
        std::string csrf_token;
        std::string tracking_id;
        std::optional<std::string> default_route;
        net::HttpClient agent;
        CookieJar cookies;
        std::optional<std::string> account_id;
        bool allow_live = false;
    };

    explicit DxTradeConnector(Fields fields);

    // ---- Broker ----
    Result<std::string> place_order(std::string_view symbol, std::string_view side, std::string_view order_type,
                                    double quantity, std::optional<double> limit_price,
                                    std::string_view time_in_force, std::optional<std::string_view> position_effect,
                                    std::optional<std::string_view> instrument_id) override;
    Result<std::string> cancel_order(std::string_view account_id, std::string_view order_id) override;
    Result<std::string> close_position(std::string_view position_code, std::string_view symbol) override;
    Result<std::vector<SymbolMatch>> search_symbols(std::string_view query) override;
    Result<Instrument> get_instrument(std::string_view symbol) override;
    // Sends the switch request while holding the cookie lock; on success the account id becomes
    // `account_id`. A status of 400 or more prints the "[auth] switch_account got" line, returns
    // the HTTP error and keeps the old account id.
    Status switch_account(std::string_view account_id) override;
    Status subscribe_market_data(std::span<const std::string> symbols) override;
    Result<std::vector<Position>> fetch_positions() override;  // always empty: positions come from the stream
    Result<std::vector<Order>> fetch_orders() override;        // always empty: orders come from the stream
    std::string_view name() const override;                    // "dxtrade"
    Status request_order_history(std::int64_t from_ms, std::int64_t to_ms) override;
    Status short_locate_issue(std::string_view symbol, std::int64_t quantity) override;
    Status short_locate_accept(std::string_view short_locate_order_id) override;
    Status short_locate_decline(std::string_view locate_id) override;
    void disconnect() override;  // nothing to do
    Result<std::optional<OrderCheck>> check_order(const OrderTicket& ticket) override;
    Result<PlacedOrder> send_order(const OrderTicket& ticket) override;
    Result<PlacedOrder> send_close(const Position& position, const CloseIds& ids) override;
    std::optional<std::string> new_request_id(RequestFor what) override;
    Result<PlacedOrder> send_cancel(std::string_view account_id, std::string_view order_id) override;

    // ---- for the REST operations and for tests ----
    [[nodiscard]] const std::string& base_url() const { return base_url_; }
    [[nodiscard]] const std::string& csrf_token() const { return csrf_token_; }
    [[nodiscard]] const std::string& tracking_id() const { return tracking_id_; }
    [[nodiscard]] const std::optional<std::string>& default_route() const { return default_route_; }
    [[nodiscard]] bool allow_live() const { return allow_live_; }
    [[nodiscard]] const net::HttpClient& agent() const { return agent_; }
    [[nodiscard]] std::optional<std::string> account_id() const;  // under the account-id lock
    [[nodiscard]] std::string cookie_header() const;               // under the cookie lock
    // The REST header set; the cookie lock is held only while the cookie header is built.
    [[nodiscard]] net::HeaderList rest_headers() const;

private:
    // An order-changing request, sent at most once; its failure tagged as the Broker interface says.
    [[nodiscard]] Result<net::HttpResponse> send_once(net::HttpRequest request) const;
    [[nodiscard]] std::string single_order_payload(const OrderTicket& ticket, std::string_view request_id) const;
    [[nodiscard]] Result<PlacedOrder> post_close(std::string_view position_code, std::string_view symbol,
                                                 std::optional<std::string_view> request_id);

    const std::string base_url_;
    const std::string csrf_token_;
    const std::string tracking_id_;
    const std::optional<std::string> default_route_;
    const net::HttpClient agent_;
    mutable std::mutex cookies_mutex_;
    CookieJar cookies_;
    mutable std::mutex account_mutex_;
    std::optional<std::string> account_id_;
    const bool allow_live_;
};

}  // namespace quennet::dxtrade
