// The order-history request: the platform accepts it over REST and pushes the orders of the
// range as ORDERS messages on the stream.

#include <fmt/format.h>

#include "dxtrade/mod/connector.hpp"
#include "net/http_client.hpp"
#include "platform/diag.hpp"

namespace quennet::dxtrade {

Status DxTradeConnector::request_order_history(std::int64_t from_ms, std::int64_t to_ms) {
    const std::string url = fmt::format("{}/api/orders/historyToOrders?from={}&to={}", base_url_, from_ms, to_ms);
    diag::line(diag::Switch::DebugUnicode, "[orders] POST {}", url);
    auto answer = agent_.send({"POST", url, rest_headers(), std::nullopt});
    if (!answer) {
        diag::line(diag::Switch::DebugUnicode, "[orders] historyToOrders failed: {}", answer.error().description);
        // The caller learns of the failure here rather than by the silence of the stream.
        return fail(net::to_core_error(answer.error()));
    }
    diag::line(diag::Switch::DebugUnicode, "[orders] historyToOrders request accepted");
    return {};
}

}  // namespace quennet::dxtrade
