#include "trading/outcome.hpp"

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
