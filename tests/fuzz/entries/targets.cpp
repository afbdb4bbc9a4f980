#include <array>

#include "fuzz_entries.hpp"

namespace quennet::fuzz {

std::span<const Target> targets() {
    static constexpr std::array<Target, 5> kTargets{{
        {"stream", &stream_input},
        {"records", &records_input},
        {"config", &config_input},
        {"tws", &tws_input},
        {"auth", &auth_input},
    }};
    return kTargets;
}

}  // namespace quennet::fuzz
