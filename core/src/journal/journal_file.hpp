#pragma once

#include <filesystem>
#include <optional>

#include "broker/core_error.hpp"

namespace quennet::journal {

// The journal file, "journal.sqlite3": beside the configuration file given, else in the folder of
// the default configuration (<application-data folder>/quennet).
[[nodiscard]] Result<std::filesystem::path> journal_path(const std::optional<std::filesystem::path>& config_path);

}  // namespace quennet::journal
