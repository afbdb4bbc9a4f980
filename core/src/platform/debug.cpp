#include "platform/debug.hpp"

#include <cstdlib>

namespace quennet::platform {

bool debug_enabled() {
    static const bool enabled = std::getenv("QUENNET_DEBUG") != nullptr;
    return enabled;
}

}  // namespace quennet::platform
