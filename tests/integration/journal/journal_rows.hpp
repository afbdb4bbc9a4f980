#pragma once

// The rows of a journal file as a test reads them, through SQLite itself.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quennet::testing {

// Each row as column name -> text (NULL as nullopt), oldest first.
using JournalRowText = std::map<std::string, std::optional<std::string>>;
[[nodiscard]] std::vector<JournalRowText> journal_rows(const std::filesystem::path& file);

// PRAGMA integrity_check's answer.
[[nodiscard]] std::string journal_integrity(const std::filesystem::path& file);

}  // namespace quennet::testing
