// Short locates: issue a request, accept or decline the offer. The progress arrives on the stream.

#include <fmt/format.h>

#include "dxtrade/mod/connector.hpp"
#include "net/http_client.hpp"
#include "platform/diag.hpp"

namespace quennet::dxtrade {

namespace {

// "Short locate {step} failed: {the client's description}", with the answer's status when there
// was one.
CoreError locate_failure(std::string_view step, const net::HttpError& error) {
    std::string text = fmt::format("Short locate {} failed: {}", step, error.description);
    if (error.kind == net::HttpError::Kind::Status) return CoreError::http(std::move(text), error.response.status);
    return CoreError::http(std::move(text));
}

}  // namespace

Status DxTradeConnector::short_locate_issue(std::string_view symbol, std::int64_t quantity) {
    const std::string url = fmt::format("{}/api/shortlocate/issue?accountId={}&symbol={}&quantity={}", base_url_,
                                        net::percent_encode(account_id().value_or("")), net::percent_encode(symbol),
                                        quantity);
    diag::line(diag::Switch::DebugUnicode, "[sls] POST {}", url);
    auto answer = agent_.send({"POST", url, rest_headers(), std::nullopt});
    if (!answer) {
        diag::line(diag::Switch::DebugUnicode, "[sls] issue failed: {}", answer.error().description);
        return fail(locate_failure("issue", answer.error()));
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
        return fail(locate_failure("accept", answer.error()));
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
        return fail(locate_failure("decline", answer.error()));
    }
    return {};
}

}  // namespace quennet::dxtrade
