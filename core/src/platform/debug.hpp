#pragma once

namespace quennet::platform {

// True when QUENNET_DEBUG is present in the environment (any value, even empty).
// Read once, on first use, and kept for the rest of the run.
bool debug_enabled();

}  // namespace quennet::platform
