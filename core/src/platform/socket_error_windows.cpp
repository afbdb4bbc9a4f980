#include "platform/socket_error.hpp"

#include <system_error>

#include <winsock2.h>

namespace quennet::platform {

std::string socket_error_text(long code) {
    switch (code) {
        case WSAECONNREFUSED: return "Connection refused";
        case WSAECONNRESET: return "Connection reset by peer";
        case WSAECONNABORTED: return "Software caused connection abort";
        case WSAETIMEDOUT: return "Connection timed out";
        case WSAEHOSTUNREACH: return "No route to host";
        case WSAENETUNREACH: return "Network is unreachable";
        case WSAENETDOWN: return "Network is down";
        case WSAEADDRNOTAVAIL: return "Cannot assign requested address";
        case WSAEADDRINUSE: return "Address already in use";
        default: return std::system_category().message(static_cast<int>(code));
    }
}

}  // namespace quennet::platform
