#include "tws/log.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quennet::tws::detail {

bool debug_enabled() {
    static const bool enabled = std::getenv("QUENNET_DEBUG") != nullptr;
    return enabled;
}

void write_debug_line(std::string_view line) {
    std::string text = "[tws] ";
    text.append(line);
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);  // a line at a time, also where standard error is buffered (a Windows console)
}

}  // namespace quennet::tws::detail
