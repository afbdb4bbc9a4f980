#include "journal/journal_file.hpp"

#include "config/config_store.hpp"

namespace quennet::journal {

namespace {
constexpr const char* kFileName = "journal.sqlite3";
}

Result<std::filesystem::path> journal_path(const std::optional<std::filesystem::path>& config_path) {
    if (config_path) return config_path->parent_path() / kFileName;
    auto config = default_config_path();
    if (!config) return fail(std::move(config.error()));
    return config->parent_path() / kFileName;
}

}  // namespace quennet::journal
