#include "trading/guards.hpp"

#include <gtest/gtest.h>

#include "trading/order_steps.hpp"

namespace quennet::trading {
namespace {

using Refusals = std::vector<Refusal>;

Refusal guard(std::string reason) { return {FailureKind::AccountGuard, std::move(reason)}; }
Refusal size(std::string reason) { return {FailureKind::Refused, std::move(reason)}; }

AccountState logged_in(std::vector<std::string> ids, std::optional<Account> current) {
    AccountState state;
    for (auto& id : ids) state.accounts.push_back(Account{.id = std::move(id), .paper_money = true});
    state.current_account = std::move(current);
    return state;
}

Account paper(std::string id) { return {.id = std::move(id), .paper_money = true}; }
Account live(std::string id, std::optional<bool> paper_money = false) {
    return {.id = std::move(id), .paper_money = paper_money};
}

TEST(AccountGuard, TheAccountInUseMustBeTheConfiguredOneAndALiveOneNeedsBothSwitches) {
    const std::string kLive = "U2 is a live account: sending to it needs --live as well as allow_live";
    struct Case {
        const char* name;
        AccountState state;
        std::optional<std::string> configured;
        bool allow_live;
        bool live_switch;
        bool live;
        Refusals refusals;
    };
    const Case cases[] = {
        {"configured and in use", logged_in({"D1", "D2"}, paper("D1")), "D1", false, false, false, {}},
        {"another in use", logged_in({"D1", "D2"}, paper("D2")), "D1", false, false, false,
         {guard("the account in use is D2, not the configured account D1")}},
        {"none configured, one", logged_in({"D1"}, paper("D1")), std::nullopt, false, false, false, {}},
        {"none configured, several", logged_in({"D1", "D2", "D3"}, paper("D2")), std::nullopt, false, false, false,
         {guard("no account is configured and the login has several (D1, D2, D3); set [account] id")}},
        {"live with both", logged_in({"U2"}, live("U2")), "U2", true, true, true, {}},
        {"live without --live", logged_in({"U2"}, live("U2")), "U2", true, false, true,
         {guard(kLive)}},
        {"live without allow_live", logged_in({"U2"}, live("U2")), "U2", false, true, true, {guard(kLive)}},
        {"unknown paper status is live", logged_in({"U2"}, live("U2", std::nullopt)), std::nullopt, false, false, true,
         {guard(kLive)}},
        {"another, and live", logged_in({"U2"}, live("U2")), "D1", false, false, true,
         {guard("the account in use is U2, not the configured account D1"), guard(kLive)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = account_guard(c.state, {.id = c.configured, .allow_live = c.allow_live}, c.live_switch);
        ASSERT_TRUE(got.has_value()) << got.error();
        EXPECT_EQ(got->id, c.state.current_account->id);
        EXPECT_EQ(got->live, c.live);
        EXPECT_EQ(got->refusals, c.refusals);
    }
}

TEST(AccountGuard, NoAccountInUseIsRefusedAtOnce) {
    auto got = account_guard(logged_in({"D1"}, std::nullopt), {.id = "D1"}, true);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), "the broker named no account in use");
}

TEST(SizeGuard, HoldsBackLargeOrdersAndUnpricedOnesUnlessLargeOrAClose) {
    const OrderLimits limits;
    struct Case {
        OrderAction action;
        double quantity;
        std::optional<double> value;
        std::string no_price;
        bool large;
        Refusals refusals;
    };
    const Case cases[] = {
        {OrderAction::Buy, 10000, 50000, "", false, {}},
        {OrderAction::Sell, 10000.5, 100, "", false, {size("the quantity 10000.5 is over 10000 (add --large to send it)")}},
        {OrderAction::Buy, 10, 50000.004, "", false,
         {size("the order's value 50000.00 is over 50000 (add --large to send it)")}},
        {OrderAction::Buy, 20000, 3e6, "", false,
         {size("the quantity 20000 is over 10000 (add --large to send it)"),
          size("the order's value 3000000.00 is over 50000 (add --large to send it)")}},
        {OrderAction::Buy, 1, std::nullopt, "no quote for AAPL within 10 s", false,
         {size("no quote for AAPL within 10 s, so the order's value is unknown (add --large to send it)")}},
        {OrderAction::Sell, 1, std::nullopt, "", false,
         {size("no price, so the order's value is unknown (add --large to send it)")}},
        {OrderAction::Buy, 20000, std::nullopt, "no quote", true, {}},
        {OrderAction::Close, 20000, 3e6, "", false, {}},
        {OrderAction::Close, 5, std::nullopt, "", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.quantity << " " << c.value.value_or(-1) << " " << c.no_price);
        EXPECT_EQ(size_guard(c.action, c.quantity, c.value, c.no_price, c.large, limits), c.refusals);
    }
}

// The verdict joins every reason, and is the account guard's when any reason is.
TEST(CheckOrder, RefusesAPlanWithRefusalsAsTheAccountGuardWhenAnyIsItsOwn) {
    Connection connection;  // never reached: nothing is started or sent for a refused plan
    OrderSession session{.connection = connection, .account = {}, .limits = {}, .events = std::nullopt};
    OrderPlan plan;
    plan.refusals = {size("the quantity 20000 is over 10000 (add --large to send it)")};
    auto got = check_order(session, plan, OrderRequest{});
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind, FailureKind::Refused);
    EXPECT_EQ(got.error().message,
              "Refused: the quantity 20000 is over 10000 (add --large to send it). Nothing was sent.");

    plan.refusals.push_back(guard("U2 is a live account: sending to it needs --live as well as allow_live"));
    got = check_order(session, plan, OrderRequest{});
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind, FailureKind::AccountGuard);
    EXPECT_EQ(got.error().message,
              "Refused: the quantity 20000 is over 10000 (add --large to send it); U2 is a live account: sending to it "
              "needs --live as well as allow_live. Nothing was sent.");
    EXPECT_FALSE(session.events.has_value());
}

}  // namespace
}  // namespace quennet::trading
