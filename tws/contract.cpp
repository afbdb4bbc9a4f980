#include "tws/contract.hpp"

namespace quennet::tws {

Contract Contract::stock(std::string symbol, std::string exchange, std::string currency) {
    Contract c;
    c.symbol = std::move(symbol);
    c.sec_type = "STK";
    c.exchange = std::move(exchange);
    c.currency = std::move(currency);
    return c;
}

}  // namespace quennet::tws
