#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quennet::testing {

struct ProcessResult {
    int exit_status = -1;  // exit code, or 128 + signal number
    bool timed_out = false;
    std::string out;
    std::string err;
    std::chrono::milliseconds elapsed{0};
};

struct ProcessOptions {
    // Variables to set (a value) or remove (nullopt) on top of the current environment.
    std::map<std::string, std::optional<std::string>> env;
    std::string stdin_text;
    std::chrono::milliseconds timeout{60000};
    std::string working_dir;
};

// Runs `argv` to completion, capturing both output streams. Kills it on time-out.
ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

}  // namespace quennet::testing
