#pragma once

namespace quennet::testing {

// A loopback port that refuses connections: bound once, then released.
int closed_port();

}  // namespace quennet::testing
