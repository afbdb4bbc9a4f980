#pragma once

// The bodies of the fuzz targets as plain functions, shared by the libFuzzer executables
// (tests/fuzz) and the replay test that feeds them every kept input (tests/unit/fuzz_replay).
// Each takes one input of any bytes and returns what it found wrong: empty when every check
// held. A crash, a leak or a hang is found by the sanitizers and the fuzzer around it.

#include <span>
#include <string>
#include <string_view>

namespace quennet::fuzz {

// Stream text frames, separated by 0xFF bytes (never part of UTF-8 text), go through one frame
// splitter; every message text becomes events that one account store applies in order.
[[nodiscard]] std::string stream_input(std::string_view data);

// The text is read as each record type (Order, OrderLeg, Position, PositionKey, Instrument,
// AccountMetrics), as one record and as a list; an order read is written and read again.
[[nodiscard]] std::string records_input(std::string_view data);

// The text is read as a configuration file; what was read is written back, and reading that
// again must give the same configuration.
[[nodiscard]] std::string config_input(std::string_view data);

// First byte: the server version (176 + b % 3); second byte: a chunk size (1 + b % 64). The rest
// is bytes from the gateway: framed whole and in chunks (the payloads must agree), and every
// payload decoded.
[[nodiscard]] std::string tws_input(std::string_view data);

// The text is scraped for the CSRF token as a login page; each line is stored as a Set-Cookie
// value, and the jar's Cookie header must read back into the same cookies.
[[nodiscard]] std::string auth_input(std::string_view data);

struct Target {
    std::string_view name;  // folder name under tests/fuzz/corpus and tests/fuzz/crashes
    std::string (*run)(std::string_view data);
};

// Every target, in the order scripts/fuzz.sh runs them.
[[nodiscard]] std::span<const Target> targets();

}  // namespace quennet::fuzz
