// One libFuzzer executable per entry of fuzz_entries.hpp; QUENNET_FUZZ_ENTRY names the function.
// A check that does not hold is reported and aborts, so that the fuzzer keeps the input. The
// report goes to standard output as well: scripts/fuzz.sh discards the targets' standard error.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_entries.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string wrong =
        quennet::fuzz::QUENNET_FUZZ_ENTRY(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!wrong.empty()) {
        std::fprintf(stdout, "check failed: %s\n", wrong.c_str());
        std::fflush(stdout);
        std::fprintf(stderr, "check failed: %s\n", wrong.c_str());
        std::abort();
    }
    return 0;
}
