#include "tws/protocol.hpp"

namespace quennet::tws::protocol {

bool is_warning_code(int code) {
    if (code >= 2100 && code <= 2199) return true;
    switch (code) {
        case 105: case 110: case 165: case 329: case 399: case 404: case 434: case 492:
        case 10090: case 10091: case 10167:
            return true;
        default:
            return false;
    }
}

bool is_market_data_permission_code(int code) {
    return code == kCodeMarketDataNotSubscribed || code == 10089 || code == 10168 || code == 10186;
}

}  // namespace quennet::tws::protocol
