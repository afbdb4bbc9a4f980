#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/json_read.hpp"
#include "model/order.hpp"
#include "model/order_json.hpp"

namespace quennet {
namespace {

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(QUENNET_FIXTURES_DIR) + "/model/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string without_final_newline(std::string s) {
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

TEST(OrderWrite, EmptyOrderHasAll23KeysInOrderAsNull) {
    const Order empty;
    auto compact = write_order_json(empty);
    ASSERT_TRUE(compact);
    EXPECT_EQ(*compact, without_final_newline(fixture("order_empty.expected.json")));

    const std::vector<std::string> keys = {
        "account", "orderId", "orderCode", "version", "clientOrderId", "actionCode", "legCount", "type",
        "instrument", "status", "finalStatus", "side", "tif", "legs", "issueTime", "transactionTime",
        "orderChainId", "quantity", "limitPrice", "averagePrice", "filledQuantity", "remainingQuantity",
        "timeInForce"};
    std::vector<std::string> written;
    const auto j = order_to_json(empty);
    for (const auto& [key, value] : j.items()) {
        written.push_back(key);
        EXPECT_TRUE(value.is_null()) << key;
    }
    EXPECT_EQ(written, keys);
}

TEST(OrderWrite, ReadOrderWritesIndentedGolden) {
    auto order = read_record_json<Order>(fixture("order_full.json"));
    ASSERT_TRUE(order) << order.error().text();
    auto pretty = write_order_json_pretty(*order);
    ASSERT_TRUE(pretty);
    EXPECT_EQ(*pretty, without_final_newline(fixture("order_full.expected.json")));
    // Read back, the written text gives the same order minus the never-written members.
    auto again = read_record_json<Order>(*pretty);
    ASSERT_TRUE(again) << again.error().text();
    Order expected = *order;
    expected.instruments.reset();
    expected.created_time.reset();
    expected.modified_time.reset();
    expected.last_fill_time.reset();
    EXPECT_EQ(*again, expected);
}

TEST(OrderWrite, NonFiniteNumbersAndEmptyLegs) {
    Order o;
    o.quantity = std::numeric_limits<double>::infinity();
    o.limit_price = std::nan("");
    o.average_price = -0.5;
    o.legs = std::vector<OrderLeg>{};
    OrderLeg leg;
    leg.price = -std::numeric_limits<double>::infinity();
    leg.quantity = 2.5;
    o.legs->push_back(leg);
    const auto j = order_to_json(o);
    EXPECT_TRUE(j["quantity"].is_null());
    EXPECT_TRUE(j["limitPrice"].is_null());
    EXPECT_EQ(j["averagePrice"], -0.5);
    EXPECT_EQ(j["legs"].dump(),
              R"([{"instrument":null,"positionEffect":null,"price":null,"legRatio":null,"quantity":2.5,)"
              R"("filledQuantity":null,"remainingQuantity":null,"averagePrice":null}])");
    o.legs->clear();
    EXPECT_EQ(order_to_json(o)["legs"].dump(), "[]");
}

TEST(OrderWrite, TextThatIsNotUtf8CannotBeWritten) {
    Order o;
    o.instrument = std::string("AB\xff");
    EXPECT_FALSE(write_order_json(o));
    EXPECT_FALSE(write_order_json_pretty(o));
}

}  // namespace
}  // namespace quennet
