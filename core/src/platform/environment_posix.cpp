#include "platform/environment.hpp"

#include <cstdlib>
#include <string_view>

#include "model/utf8.hpp"

namespace quennet::platform {

std::optional<std::string> environment_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

VariableState variable_state(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return VariableState::Absent;
    return utf8::valid(value) ? VariableState::Unicode : VariableState::NotUnicode;
}

}  // namespace quennet::platform
