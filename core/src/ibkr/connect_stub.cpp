#include "ibkr/connect.hpp"

namespace quennet::ibkr {

Result<Connection> connect(const Config&) {
    return fail(CoreError::config("the Interactive Brokers connector is not available in this build"));
}

}  // namespace quennet::ibkr
