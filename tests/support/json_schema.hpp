#pragma once

// Checks the program's JSON output against the schema file of the repository.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/process.hpp"
#include "support/text_file.hpp"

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

// The last line of standard error of a failed JSON-mode run, checked against the schema's
// error_report and parsed; null when standard error is empty.
inline nlohmann::json error_object(const ProcessResult& r) {
    auto lines = lines_of(r.err);
    if (lines.empty()) return nullptr;
    EXPECT_EQ(schema_problems(lines.back(), "error_report"), "") << r.err;
    return nlohmann::json::parse(lines.back(), nullptr, false);
}

}  // namespace quennet::testing
