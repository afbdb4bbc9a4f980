#include "platform/environment.hpp"

#include <cstdlib>
#include <cwchar>

#include "platform/windows_text.hpp"

namespace quennet::platform {

namespace {

bool high_surrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool low_surrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

bool well_formed_utf16(const wchar_t* text) {
    for (; *text != L'\0'; ++text) {
        if (high_surrogate(*text)) {
            if (!low_surrogate(text[1])) return false;
            ++text;
        } else if (low_surrogate(*text)) {
            return false;
        }
    }
    return true;
}

const wchar_t* wide_variable(const char* name) { return _wgetenv(detail::widen(name).c_str()); }

}  // namespace

std::optional<std::string> environment_variable(const char* name) {
    const wchar_t* value = wide_variable(name);
    if (value == nullptr) return std::nullopt;
    return detail::narrow(value, std::wcslen(value));
}

VariableState variable_state(const char* name) {
    const wchar_t* value = wide_variable(name);
    if (value == nullptr) return VariableState::Absent;
    return well_formed_utf16(value) ? VariableState::Unicode : VariableState::NotUnicode;
}

}  // namespace quennet::platform
