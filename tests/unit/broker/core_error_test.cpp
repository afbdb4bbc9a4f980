#include "broker/core_error.hpp"

#include <gtest/gtest.h>

namespace quennet {
namespace {

TEST(CoreError, DisplayTextPerKind) {
    struct Case {
        CoreError error;
        const char* text;
    };
    const Case cases[] = {
        {CoreError::config("x"), "config error: x"},
        {CoreError::login("bad password"), "login failed: bad password"},
        {CoreError::http("HTTP 500 from u: b"), "HTTP error: HTTP 500 from u: b"},
        {CoreError::websocket("closed"), "WebSocket error: closed"},
        {CoreError::json("expected value"), "JSON error: expected value"},
        {CoreError::io("No such file"), "IO error: No such file"},
        {CoreError::live_account_guard("123", std::nullopt),
         "live account guard: account 123 is not a paper account (paperMoney=None). Set allow_live = true to "
         "trade on live accounts."},
        {CoreError::live_account_guard("A1", false),
         "live account guard: account A1 is not a paper account (paperMoney=Some(false)). Set allow_live = "
         "true to trade on live accounts."},
        {CoreError::live_account_guard("A1", true),
         "live account guard: account A1 is not a paper account (paperMoney=Some(true)). Set allow_live = "
         "true to trade on live accounts."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.text);
}

}  // namespace
}  // namespace quennet
