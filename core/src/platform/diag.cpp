#include "platform/diag.hpp"

#include <cstdio>

#include "platform/debug_variable.hpp"

namespace quennet::diag {

bool on(Switch s) {
    static const platform::DebugVariable variable = platform::read_debug_variable();
    switch (s) {
        case Switch::Always: return true;
        case Switch::Debug: return variable != platform::DebugVariable::Absent;
        case Switch::DebugUnicode: return variable == platform::DebugVariable::Unicode;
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
