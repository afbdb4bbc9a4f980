#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quennet::testing {

// The whole content of a file, byte for byte ("" when it cannot be read).
std::string read_text(const std::filesystem::path& path);

// The lines of a text, without their line ends.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace quennet::testing
