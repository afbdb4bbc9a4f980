#include "platform/diag.hpp"

#include <cstdio>

#include "platform/environment.hpp"

namespace quennet::diag {

bool on(Switch s) {
    static const platform::VariableState variable = platform::variable_state("QUENNET_DEBUG");
    switch (s) {
        case Switch::Always: return true;
        case Switch::Debug: return variable != platform::VariableState::Absent;
        case Switch::DebugUnicode: return variable == platform::VariableState::Unicode;
    }
    return false;
}

void write_line(std::string_view text) {
    std::string whole;
    whole.reserve(text.size() + 1);
    whole.append(text);
    whole.push_back('\n');
    std::fwrite(whole.data(), 1, whole.size(), stderr);
    std::fflush(stderr);
}

}  // namespace quennet::diag
