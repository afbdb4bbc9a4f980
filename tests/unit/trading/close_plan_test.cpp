#include "trading/close_plan.hpp"

#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace quennet::trading {
namespace {

Position position(std::optional<std::string> symbol, std::string code, std::string instrument, double quantity) {
    return {.position_key = PositionKey{.instrument_id = std::move(instrument), .position_code = std::move(code)},
            .quantity = quantity,
            .symbol = std::move(symbol)};
}

// One account's positions: AAPL once, TSLA twice (a hedging account), MSFT closed, and a position
// known by its code alone.
const std::vector<Position>& book() {
    static const std::vector<Position> positions = {
        position("AAPL", "AAPL", "1001", 100),
        position("TSLA", "TSLA-1", "2001", -50),
        position("TSLA", "TSLA-2", "2002", 30),
        position("MSFT", "MSFT", "3001", 0),
        position(std::nullopt, "EURUSD", "4001", 1000),
    };
    return positions;
}

TEST(FindPosition, FindsTheOnePositionByItsSymbolPositionCodeOrInstrumentIdOrSaysWhyNot) {
    struct Case {
        std::string symbol;
        std::optional<std::string> position;
        std::optional<std::size_t> found;  // index into book()
        std::string reason;
    };
    const Case cases[] = {
        {"AAPL", std::nullopt, 0, ""},
        {"EURUSD", std::nullopt, 4, ""},  // by its position code
        {"TSLA", "TSLA-2", 2, ""},
        {"TSLA", "2001", 1, ""},  // by instrument id
        {"TSLA", std::nullopt, std::nullopt,
         "TSLA has 2 positions; pick one with --position: TSLA-1 (instrument 2001): TSLA -50; "
         "TSLA-2 (instrument 2002): TSLA 30"},
        {"TSLA", "AAPL", std::nullopt, "account D1 has no position AAPL in TSLA"},  // another symbol's
        {"MSFT", std::nullopt, std::nullopt, "account D1 has no position in MSFT"},  // closed already
        {"NVDA", std::nullopt, std::nullopt, "account D1 has no position in NVDA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.symbol + " " + c.position.value_or("-"));
        auto got = find_position(book(), "D1", c.symbol, c.position);
        if (c.found) {
            ASSERT_TRUE(got.has_value()) << got.error();
            EXPECT_EQ(*got, book()[*c.found]);
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error(), c.reason);
        }
    }
}

TEST(CloseOrder, ClosesAllOrHalfRoundedDownAndRefusesAHalfUnderOneUnit) {
    struct Case {
        Position position;
        bool half;
        std::optional<CloseOrder> order;
        std::string reason;
    };
    const Case cases[] = {
        {position("AAPL", "AAPL", "1001", 100), false, CloseOrder{"AAPL", "SELL", 100, true, std::nullopt, std::nullopt}, ""},
        {position("TSLA", "TSLA-1", "2001", -50), false, CloseOrder{"TSLA", "BUY", 50, true, std::nullopt, std::nullopt}, ""},
        {position("AAPL", "AAPL", "1001", 101), true, CloseOrder{"AAPL", "SELL", 50, false, "CLOSING", "1001"}, ""},
        {position("TSLA", "TSLA-1", "2001", -51), true, CloseOrder{"TSLA", "BUY", 25, false, "CLOSING", "2001"}, ""},
        {position(std::nullopt, "EURUSD", "4001", 3), true, CloseOrder{"EURUSD", "SELL", 1, false, "CLOSING", "4001"}, ""},
        {position("AAPL", "AAPL", "1001", 1), true, std::nullopt, "half of the position in AAPL (1) is less than one unit"},
        {position("TSLA", "TSLA-1", "2001", -1.5), true, std::nullopt,
         "half of the position in TSLA (-1.5) is less than one unit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position.quantity.value_or(0) << (c.half ? " half" : " whole"));
        // The symbol typed stands in for a position without one.
        auto got = close_order(c.position, "EURUSD", c.half);
        if (c.order) {
            ASSERT_TRUE(got.has_value()) << got.error();
            EXPECT_EQ(*got, *c.order);
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error(), c.reason);
        }
    }
}

Order order(std::string account, std::string id, std::optional<std::string> chain, std::string status,
            std::optional<bool> final_status = std::nullopt) {
    return {.account = std::move(account), .order_id = std::move(id), .type = "LIMIT", .instrument = "AAPL",
            .status = std::move(status), .final_status = final_status, .side = "BUY", .order_chain_id = std::move(chain),
            .quantity = 10};
}

TEST(FindOpenOrder, TakesAnOpenOrderOfTheAccountByIdOrChainIdElseListsTheOpenOnes) {
    const std::vector<Order> orders = {
        order("D1", "11", "c11", "WORKING"),
        order("D1", "12", std::nullopt, "Filled"),
        order("D1", "13", std::nullopt, "PLACED", true),  // final whatever its status says
        order("D2", "14", std::nullopt, "WORKING"),      // another account's
        order("D1", "15", "c15", "PendingSubmit"),
    };
    EXPECT_EQ(find_open_order(orders, "D1", "11").value(), orders[0]);
    EXPECT_EQ(find_open_order(orders, "D1", "c15").value(), orders[4]);
    for (const char* id : {"12", "13", "14", "99"}) {
        SCOPED_TRACE(id);
        auto got = find_open_order(orders, "D1", id);
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error(), fmt::format("{} is not an open order of account D1; its open orders: "
                                           "11 (AAPL BUY LIMIT 10 WORKING), 15 (AAPL BUY LIMIT 10 PendingSubmit)",
                                           id));
    }
    EXPECT_EQ(find_open_order({}, "D1", "11").error(), "11 is not an open order of account D1; its open orders: none");
}

}  // namespace
}  // namespace quennet::trading
