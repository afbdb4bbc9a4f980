#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "config/config.hpp"

namespace quennet {

// Reads a TOML document into a Config: `broker` with its `base_url` is required, every other key
// takes its default when absent, unknown keys are ignored, and a value of the wrong type fails.
// The error text names the problem and, where known, its line and column
// ("missing field `base_url` (line 1, column 1)").
[[nodiscard]] std::expected<Config, std::string> config_from_toml(std::string_view text);

// Writes the configuration as TOML: root keys (`hotkeys = []` for an empty hotkey list, `theme`),
// then [broker], [account], [tui] and one [[hotkeys]] table per binding, each key in declaration
// order and optional keys only when present. `username` and `password` are never written. Fails
// when a value cannot be expressed in TOML (a `refresh_ms` above the largest signed 64-bit
// integer, text that is not UTF-8).
[[nodiscard]] std::expected<std::string, std::string> config_to_toml(const Config& config);

}  // namespace quennet
