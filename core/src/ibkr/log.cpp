#include "ibkr/log.hpp"

#include <cstdio>
#include <string>

namespace quennet::ibkr::detail {

void log_line(std::string_view line) {
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line);
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace quennet::ibkr::detail
