#include "cli_run.hpp"

namespace quennet::faults {

testing::ProcessResult run_cli(const std::string& config_path, const std::string& command) {
    testing::ProcessOptions options;
    // Keep the user's own configuration and keyring out of reach; no debug lines.
    for (const char* name : {"APPDATA", "XDG_CONFIG_HOME", "HOME", "QUENNET_DEBUG"}) options.env[name] = std::nullopt;
    return testing::run_process({QUENNET_CLI_PATH, "-c", config_path, command}, options);
}

}  // namespace quennet::faults
