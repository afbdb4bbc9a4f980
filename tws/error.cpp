#include "tws/error.hpp"

namespace quennet::tws {

std::string_view to_string(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::InvalidArgument: return "invalid argument";
        case ErrorKind::ConnectFailed: return "connect failed";
        case ErrorKind::Handshake: return "handshake";
        case ErrorKind::UnsupportedVersion: return "unsupported version";
        case ErrorKind::Timeout: return "timeout";
        case ErrorKind::ConnectionReset: return "connection reset";
        case ErrorKind::NotConnected: return "not connected";
        case ErrorKind::Protocol: return "protocol";
        case ErrorKind::Gateway: return "gateway";
        case ErrorKind::Ended: return "ended";
        case ErrorKind::NotReady: return "not ready";
        case ErrorKind::Reconnecting: return "reconnecting";
    }
    return "unknown";
}

}  // namespace quennet::tws
