#pragma once

// A realistic first burst of the DXtrade stream for the benchmarks: a simulator scenario holding
// many orders, positions, instruments and quotes (seeded, so every run sees the same bytes), and
// the message texts and WebSocket text frames the simulator sends for it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dxtrade_sim.hpp"

namespace quennet::bench {

struct BurstSpec {
    std::uint64_t seed = 20240611;
    int orders = 5000;
    int positions = 2000;
    int instruments = 1000;
    int quotes = 20000;          // quote records, in QUOTE messages of 1 to 8 records
    int trades = 2000;           // trade records, in TRADE messages of 1 to 4 records
    int summaries = 1000;        // summary records, in SUMMARY messages of 1 to 4 records
    int short_locates = 50;      // short-locate orders
    int user_settings = 40;
    std::string username = "bench.user";
    std::string password = "bench-password-1";
};

// The ids the generated scenario uses.
inline constexpr std::int64_t kCurrentAccount = 4718203;

// A scenario in the simulator's file format (sim/scenarios/dxtrade/README.md); the quotes, trades
// and summaries travel as `extra_burst` envelopes after the regular burst.
[[nodiscard]] nlohmann::json make_scenario(const BurstSpec& spec);

// What the simulator sends on a new stream connection for a scenario.
struct FramedBurst {
    std::string handshake;            // "<uuid>|<interval>|<padding>|"
    std::vector<std::string> texts;   // the burst's JSON message texts, in sending order
    std::vector<std::string> frames;  // WebSocket text frames (the handshake's first), in sending order
    std::size_t text_bytes = 0;       // sum of the texts' sizes
    std::size_t frame_bytes = 0;      // sum of the frames' sizes
    std::string tracking_id;
};

// Asks the simulator's platform what a fresh stream connection receives (tracking id "0" with the
// Atmosphere protocol: the handshake, then the burst) and frames it with the simulator's own
// framing code, exactly as its server writes it (no burst interval: one batch; the handshake in a
// frame of its own).
[[nodiscard]] FramedBurst framed_burst(const nlohmann::json& scenario, const sim::StreamFraming& framing = {});

}  // namespace quennet::bench
