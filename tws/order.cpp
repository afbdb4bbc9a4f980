#include "tws/order.hpp"

namespace quennet::tws {

Order Order::market(std::string action, double quantity) {
    Order o;
    o.action = std::move(action);
    o.total_quantity = Decimal::from_double(quantity);
    o.order_type = "MKT";
    return o;
}

Order Order::limit(std::string action, double quantity, double limit_price) {
    Order o;
    o.action = std::move(action);
    o.total_quantity = Decimal::from_double(quantity);
    o.order_type = "LMT";
    o.lmt_price = limit_price;
    return o;
}

}  // namespace quennet::tws
