#pragma once

// Checks the program's JSON output against the schema file of the repository.
#include <string>
#include <vector>

#include "support/process.hpp"

namespace quennet::testing {

// "" when every line of `text` matches the schema (or its definition `part`), else the mismatches.
inline std::string schema_problems(const std::string& text, const std::string& part = {}) {
    std::vector<std::string> argv = {"/usr/bin/python3", QUENNET_SOURCE_DIR "/tests/integration/cli_json/validate.py",
                                     QUENNET_SOURCE_DIR "/schema/quennet-cli.schema.json"};
    if (!part.empty()) argv.push_back(part);
    ProcessOptions options;
    options.stdin_text = text;
    auto r = run_process(argv, options);
    return r.exit_status == 0 ? std::string{} : "schema: " + r.err + r.out;
}

}  // namespace quennet::testing
