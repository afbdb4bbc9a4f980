// Short locates: issue a request, accept or decline the offer. The progress arrives on the stream.

#include <fmt/format.h>

#include "dxtrade/mod/connector.hpp"
#include "net/http_client.hpp"
#include "platform/diag.hpp"

namespace quennet::dxtrade {

Status DxTradeConnector::short_locate_issue(std::string_view symbol, std::int64_t quantity) {
    const std::string url = fmt::format("{}/api/shortlocate/issue?accountId={}&symbol={}&quantity={}", base_url_,
                                        net::percent_encode(account_id().value_or("")), net::percent_encode(symbol),
                                        quantity);
    diag::line(diag::Switch::DebugUnicode, "[sls] POST {}", url);
    auto answer = agent_.send({"POST", url, rest_headers(), std::nullopt});
    if (!answer) {
        diag::line(diag::Switch::DebugUnicode, "[sls] issue failed: {}", answer.error().description);
        return fail(CoreError::http(fmt::format("Short locate issue failed: {}", answer.error().description)));
    }
    diag::line(diag::Switch::DebugUnicode, "[sls] issue response: {:.500}", answer->body);
    return {};
}

Status DxTradeConnector::short_locate_accept(std::string_view short_locate_order_id) {
    const std::string url = fmt::format("{}/api/shortlocate/accept?accountId={}&shortLocateOrderId={}", base_url_,
                                        net::percent_encode(account_id().value_or("")),
                                        net::percent_encode(short_locate_order_id));
    diag::line(diag::Switch::DebugUnicode, "[sls] POST {} (accept)", url);
    auto answer = agent_.send({"POST", url, rest_headers(), std::nullopt});
    if (!answer) {
        diag::line(diag::Switch::DebugUnicode, "[sls] accept failed: {}", answer.error().description);
        return fail(CoreError::http(fmt::format("Short locate accept failed: {}", answer.error().description)));
    }
    return {};
}

Status DxTradeConnector::short_locate_decline(std::string_view locate_id) {
    const std::string url = fmt::format("{}/api/shortlocate/decline?accountId={}&locateId={}", base_url_,
                                        net::percent_encode(account_id().value_or("")), net::percent_encode(locate_id));
    diag::line(diag::Switch::DebugUnicode, "[sls] POST {} (decline)", url);
    auto answer = agent_.send({"POST", url, rest_headers(), std::nullopt});
    if (!answer) {
        diag::line(diag::Switch::DebugUnicode, "[sls] decline failed: {}", answer.error().description);
        return fail(CoreError::http(fmt::format("Short locate decline failed: {}", answer.error().description)));
    }
    return {};
}

}  // namespace quennet::dxtrade
