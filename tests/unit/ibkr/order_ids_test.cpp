// How the next order id is chosen: above this client's own open orders (by client id) and its
// completed orders (by the order reference it sent them with), never from another client's.
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ibkr/order_ids.hpp"

namespace quennet::ibkr {
namespace {

tws::OpenOrder open_order(int order_id, int client_id) {
    tws::OpenOrder o;
    o.order_id = order_id;
    o.order.order_id = order_id;
    o.order.client_id = client_id;
    return o;
}

tws::CompletedOrder completed_order(std::string reference) {
    tws::CompletedOrder o;
    o.order.order_ref = std::move(reference);
    return o;
}

TEST(IbkrOrderIds, ReferenceNamesClientAndOrder) {
    EXPECT_EQ(order_reference(2001, 1004), "quennet-cli:2001:1004");
    struct Case {
        std::string reference;
        int client_id;
        std::optional<int> order_id;
    };
    const std::vector<Case> cases = {
        {order_reference(2001, 1004), 2001, 1004},
        {order_reference(-5, 7), -5, 7},
        {order_reference(2001, 1004), 2002, std::nullopt},  // another client's
        {"", 2001, std::nullopt},
        {"my own ref", 2001, std::nullopt},
        {"quennet-cli:2001:", 2001, std::nullopt},
        {"quennet-cli:2001:10x", 2001, std::nullopt},
        {"quennet-cli:2001", 2001, std::nullopt},
        {"quennet-cli:2001:99999999999", 2001, std::nullopt},  // out of range
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        EXPECT_EQ(order_id_in_reference(c.reference, c.client_id), c.order_id);
    }
}

TEST(IbkrOrderIds, FirstIdIsAboveEveryOwnOpenAndCompletedOrder) {
    struct Case {
        const char* name;
        std::vector<tws::OpenOrder> open;
        std::vector<tws::CompletedOrder> completed;
        std::optional<int> first;
    };
    const std::vector<Case> cases = {
        {"nothing of its own", {}, {}, std::nullopt},
        {"only other clients' orders", {open_order(5000, 7), open_order(6000, 0)},
         {completed_order(order_reference(7, 9000)), completed_order("manual")}, std::nullopt},
        {"own open orders", {open_order(1003, 2001), open_order(1010, 2001), open_order(5000, 7)}, {}, 1011},
        {"a rejected order that only the completed orders show", {open_order(1003, 2001)},
         {completed_order(order_reference(2001, 1004)), completed_order(order_reference(7, 9000))}, 1005},
        {"completed above open", {open_order(1200, 2001)}, {completed_order(order_reference(2001, 1500))}, 1501},
        {"open above completed", {open_order(1600, 2001)}, {completed_order(order_reference(2001, 1500))}, 1601},
        {"the last id there is", {open_order(INT_MAX, 2001)}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(first_id_above_own_orders(2001, c.open, c.completed), c.first);
    }
}

}  // namespace
}  // namespace quennet::ibkr
