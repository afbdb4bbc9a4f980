#include "platform/environment.hpp"

#include <cstdlib>
#include <cwchar>

#include "platform/windows_text.hpp"

namespace quennet::platform {

std::optional<std::string> environment_variable(const char* name) {
    const std::wstring wide_name = detail::widen(name);
    const wchar_t* value = _wgetenv(wide_name.c_str());
    if (value == nullptr) return std::nullopt;
    return detail::narrow(value, std::wcslen(value));
}

}  // namespace quennet::platform
