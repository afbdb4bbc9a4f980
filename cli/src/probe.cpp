#include "probe.hpp"

#include <iostream>

namespace quennet::cli {

int run_probe(Connection&) {
    std::cerr << "probe-history is not available in this build\n";
    return 1;
}

}  // namespace quennet::cli
