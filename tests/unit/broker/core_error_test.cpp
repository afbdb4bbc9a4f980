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

TEST(CoreError, TheFirstStepTagStaysAndTakesNoPartInEqualityOrDisplay) {
    const CoreError plain = CoreError::http("Couldn't connect to server");
    EXPECT_EQ(plain.step(), ErrorStep::Unknown);

    // Tagged where the page load failed, then again by the sequence that called it.
    const CoreError inner = CoreError::http("Couldn't connect to server").at_step(ErrorStep::Connection);
    const CoreError outer = inner.at_step(ErrorStep::Login);
    EXPECT_EQ(inner.step(), ErrorStep::Connection);
    EXPECT_EQ(outer.step(), ErrorStep::Connection);

    EXPECT_EQ(outer, plain);
    EXPECT_EQ(outer.display(), plain.display());
    EXPECT_NE(outer, CoreError::login("Couldn't connect to server").at_step(ErrorStep::Connection));
    EXPECT_NE(CoreError::live_account_guard("A1", true), CoreError::live_account_guard("A1", false));
}

TEST(CoreError, TheHttpStatusOfAnAnswerIsAFieldOutsideEqualityAndDisplay) {
    const CoreError answered = CoreError::http("HTTP 503 from u: down", 503);
    EXPECT_EQ(answered.kind(), ErrorKind::Http);
    EXPECT_EQ(answered.http_status(), 503);
    EXPECT_EQ(answered.display(), "HTTP error: HTTP 503 from u: down");

    // The same text without the field is equal and shows the same: the text does not make the status.
    const CoreError text_only = CoreError::http("HTTP 503 from u: down");
    EXPECT_EQ(text_only.http_status(), std::nullopt);
    EXPECT_EQ(answered, text_only);
    EXPECT_EQ(answered.display(), text_only.display());

    // A step tag keeps it, a copy too.
    const CoreError tagged = CoreError::http("HTTP 404 from u: nope", 404).at_step(ErrorStep::OrderStateUnknown);
    EXPECT_EQ(tagged.http_status(), 404);
    EXPECT_EQ(tagged.at_step(ErrorStep::Login).http_status(), 404);
    const CoreError copy = tagged;
    EXPECT_EQ(copy.http_status(), 404);

    for (const CoreError& other : {CoreError::http("u: Couldn't connect to server"), CoreError::config("x"),
                                   CoreError::login("x"), CoreError::io("x"), CoreError::live_account_guard("A1", true)})
        EXPECT_EQ(other.http_status(), std::nullopt) << other.display();
}

}  // namespace
}  // namespace quennet
