#include "platform/socket_error.hpp"

#include <cstring>

namespace quennet::platform {

std::string socket_error_text(long code) { return std::strerror(static_cast<int>(code)); }

}  // namespace quennet::platform
