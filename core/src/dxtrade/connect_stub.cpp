#include "dxtrade/connect.hpp"

namespace quennet::dxtrade {

Result<Connection> connect(const Config&) {
    return fail(CoreError::config("the DXtrade connector is not available in this build"));
}

}  // namespace quennet::dxtrade
