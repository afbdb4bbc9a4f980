#include "trading/outcome.hpp"
#include "trading/order_failure.hpp"

#include <gtest/gtest.h>

namespace quennet::trading {
namespace {

TEST(OutcomeOf, ReadsEachBrokersStatusWordsInAnyCase) {
    struct Case {
        const char* status;
        Outcome outcome;
    };
    const Case cases[] = {
        {"FILLED", Outcome::Filled},       {"Filled", Outcome::Filled},
        {"COMPLETED", Outcome::Filled},    {"WORKING", Outcome::Working},
        {"PARTIALLY_FILLED", Outcome::Working}, {"partial_fill", Outcome::Working},
        {"PLACED", Outcome::Accepted},     {"ACCEPTED", Outcome::Accepted},
        {"New", Outcome::Accepted},        {"CANCELED", Outcome::Cancelled},
        {"Cancelled", Outcome::Cancelled}, {"EXPIRED", Outcome::Cancelled},
        {"REJECTED", Outcome::Rejected},   {"PendingSubmit", Outcome::Pending},
        {"", Outcome::Pending},            {"FILLED ", Outcome::Pending},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome_of(c.status), c.outcome) << '"' << c.status << '"';
}

TEST(OutcomeLine, TellsTheOutcomeAndAFillsQuantityAndPriceFromTheOrderOrItsFirstLeg) {
    Order whole{.average_price = 150.25, .filled_quantity = 10};
    Order by_leg{.legs = std::vector<OrderLeg>{{.filled_quantity = 50, .average_price = 251.5}}};
    Order unpriced{.average_price = 0, .filled_quantity = 3};
    EXPECT_EQ(outcome_line("7", Outcome::Filled, whole), "Order 7 filled: 10 at 150.25");
    EXPECT_EQ(outcome_line("7", Outcome::Filled, by_leg), "Order 7 filled: 50 at 251.5");
    EXPECT_EQ(outcome_line("7", Outcome::Filled, unpriced), "Order 7 filled: 3");
    EXPECT_EQ(outcome_line("7", Outcome::Filled, std::nullopt), "Order 7 filled");
    EXPECT_EQ(outcome_line("7", Outcome::Working, whole), "Order 7 working");
    EXPECT_EQ(outcome_line("7", Outcome::Accepted, std::nullopt), "Order 7 accepted");
    EXPECT_EQ(outcome_line("7", Outcome::Cancelled, std::nullopt), "Order 7 cancelled");
}

}  // namespace
}  // namespace quennet::trading

namespace quennet::trading {
namespace {

// An order whose state is unknown names the id the platform gave it, where it gave one.
TEST(StateUnknown, NamesThePlatformsIdWhereItGaveOne) {
    const char* check = "Check quennet-cli orders before sending it again.";
    const OrderFailure plain = state_unknown("the broker did not confirm it within 10 s");
    EXPECT_EQ(plain.kind, FailureKind::StateUnknown);
    EXPECT_EQ(plain.message, std::string("Order state unknown: the broker did not confirm it within 10 s. ") + check);
    EXPECT_EQ(plain.order_id, std::nullopt);

    const OrderFailure named = naming_order_id(plain, "700001");
    EXPECT_EQ(named.message, std::string("Order state unknown: the broker did not confirm it within 10 s. The platform "
                                         "gave it id 700001. ") + check);
    EXPECT_EQ(named.order_id, "700001");
    // Named once; an empty id or none leaves it as it was; other failures are not state unknown.
    EXPECT_EQ(naming_order_id(named, "700002").message, named.message);
    EXPECT_EQ(naming_order_id(plain, "").message, plain.message);
    EXPECT_EQ(naming_order_id(plain, std::nullopt).order_id, std::nullopt);
    const OrderFailure refusal = refused(FailureKind::Refused, "too large");
    EXPECT_EQ(naming_order_id(refusal, "700001").message, "Refused: too large. Nothing was sent.");
    EXPECT_EQ(naming_order_id(refusal, "700001").order_id, std::nullopt);
}

}  // namespace
}  // namespace quennet::trading
