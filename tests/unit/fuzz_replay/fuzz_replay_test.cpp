// Feeds every kept fuzz input (tests/fuzz/corpus/<target>/ and tests/fuzz/crashes/<target>/) to
// the function its fuzz target runs, so that inputs that once crashed stay fixed in the normal
// build, without libFuzzer.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz_entries.hpp"
#include "support/child_test.hpp"

namespace quennet::fuzz {
namespace {

namespace fs = std::filesystem;

// scripts/fuzz.sh runs the targets with the debug lines on, so their code runs here too. Set
// before any test runs: each area reads the switch once, on first use.
const bool kDebugLinesOn = [] {
    testing::set_environment("QUENNET_DEBUG", "1");
    return true;
}();

std::vector<fs::path> inputs_under(const fs::path& dir) {
    std::vector<fs::path> out;
    if (!fs::is_directory(dir)) return out;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file() && entry.path().filename().string().front() != '.') out.push_back(entry.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FuzzReplay : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzReplay, EveryKeptInputPassesItsChecks) {
    ASSERT_TRUE(kDebugLinesOn);
    const Target& target = GetParam();
    const fs::path root = fs::path(QUENNET_SOURCE_DIR) / "tests" / "fuzz";
    const std::vector<fs::path> corpus = inputs_under(root / "corpus" / target.name);
    const std::vector<fs::path> crashes = inputs_under(root / "crashes" / target.name);
    EXPECT_FALSE(corpus.empty()) << "no seed inputs under " << (root / "corpus" / target.name);
    for (const auto* files : {&corpus, &crashes}) {
        for (const fs::path& file : *files) {
            EXPECT_EQ(target.run(read_bytes(file)), "") << file;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(targets().begin(), targets().end()),
                         [](const ::testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quennet::fuzz
