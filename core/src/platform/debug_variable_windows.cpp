// QUENNET_DEBUG on Windows, whose environment holds UTF-16 text: the value is valid Unicode when
// it holds no unpaired surrogate.
#ifdef _WIN32

#include <cstdlib>
#include <cwchar>

#include "platform/debug_variable.hpp"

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

}  // namespace

DebugVariable read_debug_variable() {
    const wchar_t* value = _wgetenv(L"QUENNET_DEBUG");
    if (value == nullptr) return DebugVariable::Absent;
    return well_formed_utf16(value) ? DebugVariable::Unicode : DebugVariable::NotUnicode;
}

}  // namespace quennet::platform

#endif  // _WIN32
