#include "tws/session.hpp"

#include <algorithm>
#include <chrono>
#include <optional>

#include <fmt/format.h>

#include "tws/deadline.hpp"
#include "tws/decoder.hpp"
#include "tws/encoder.hpp"
#include "tws/log.hpp"
#include "tws/protocol.hpp"
#include "tws/wire_format.hpp"

namespace quennet::tws::detail {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Splits a handshake reply into its fields.
std::vector<std::string_view> split_fields(std::string_view payload) {
    std::vector<std::string_view> out;
    while (!payload.empty()) {
        auto nul = payload.find('\0');
        if (nul == std::string_view::npos) {
            out.push_back(payload);
            break;
        }
        out.push_back(payload.substr(0, nul));
        payload.remove_prefix(nul + 1);
    }
    return out;
}

// Reads more bytes into the session's frame reader. Returns false on time-out (or cancel).
Result<bool> fill(Session& s, Clock::time_point deadline) {
    char buf[16384];
    for (;;) {
        auto wait = std::min(left_until(deadline), milliseconds(100));
        auto n = s.socket.receive(buf, sizeof buf, wait);
        if (!n) return std::unexpected(n.error());
        if (*n > 0) {
            s.frames.feed(std::string_view(buf, *n));
            return true;
        }
        if (Clock::now() >= deadline || (s.cancel != nullptr && s.cancel->load())) return false;
    }
}

Status read_server_version(Session& s, Clock::time_point deadline, milliseconds limit) {
    for (;;) {
        auto next = s.frames.next();
        if (!next) {
            return make_error(ErrorKind::Handshake, fmt::format("handshake failed: {}", next.error().message()));
        }
        if (*next) {
            auto fields = split_fields(**next);
            // The reply is the first message with exactly two fields; anything before it is skipped.
            if (fields.size() != 2) continue;
            auto version = wire::parse_int(fields[0]);
            if (!version) {
                return make_error(ErrorKind::Handshake,
                                  "handshake failed: the gateway's reply does not start with a server version");
            }
            s.server_version = static_cast<int>(*version);
            s.connection_time = std::string(fields[1]);
            return {};
        }
        auto more = fill(s, deadline);
        if (!more) {
            return make_error(ErrorKind::Handshake,
                              fmt::format("handshake failed: failed to fill whole buffer ({})", more.error().message()));
        }
        if (!*more) {
            return make_error(ErrorKind::Timeout,
                              fmt::format("handshake timed out after {} ms: the gateway sent no server version "
                                          "(is this client's address allowed to connect?)",
                                          limit.count()));
        }
    }
}

Status check_version(int v) {
    if (v < protocol::kClientMinVersion || v > protocol::kClientMaxVersion) {
        return make_error(ErrorKind::UnsupportedVersion,
                          fmt::format("unsupported server version {}: this client speaks versions {} to {}", v,
                                      protocol::kClientMinVersion, protocol::kClientMaxVersion));
    }
    if (v < protocol::kMinSupportedServerVersion) {
        return make_error(ErrorKind::UnsupportedVersion,
                          fmt::format("gateway too old: server version {}, at least {} is needed", v,
                                      protocol::kMinSupportedServerVersion));
    }
    return {};
}

// After a rejection, the gateway closes the connection; wait briefly to report that too.
std::string await_close(Session& s, Clock::time_point deadline) {
    auto until = std::min(deadline, Clock::now() + std::chrono::seconds(1));
    for (;;) {
        auto more = fill(s, until);
        if (!more) return "; the gateway then closed the connection (failed to fill whole buffer)";
        if (!*more) return "";
    }
}

Status read_connect_burst(Session& s, Clock::time_point deadline, milliseconds limit, int client_id) {
    bool have_accounts = false;
    bool have_id = false;
    while (!(have_accounts && have_id)) {
        auto next = s.frames.next();
        if (!next) {
            return make_error(ErrorKind::Handshake, fmt::format("handshake failed: {}", next.error().message()));
        }
        if (*next) {
            auto msg = decode(**next, s.server_version);
            if (!msg) return make_error(ErrorKind::Handshake, fmt::format("handshake failed: {}", msg.error().message()));
            if (auto* m = std::get_if<ManagedAccounts>(&*msg)) {
                s.accounts = m->accounts;
                have_accounts = true;
            } else if (auto* id = std::get_if<NextValidId>(&*msg)) {
                s.next_valid_id = id->order_id;
                have_id = true;
            } else if (auto* n = std::get_if<Notice>(&*msg)) {
                debug("connect notice {}: {}", n->code, n->message);
                if (n->code == protocol::kCodeClientIdInUse) {
                    std::string closed = await_close(s, deadline);
                    return make_error(ErrorKind::Handshake,
                                      fmt::format("handshake failed: the gateway rejected client id {}: error {}: {}{}",
                                                  client_id, n->code, n->message, closed),
                                      n->code);
                }
            }
            continue;
        }
        auto more = fill(s, deadline);
        if (!more) {
            return make_error(ErrorKind::Handshake,
                              fmt::format("handshake failed after startApi: failed to fill whole buffer ({})",
                                          more.error().message()));
        }
        if (!*more) {
            return make_error(ErrorKind::Timeout,
                              fmt::format("handshake timed out after {} ms: no {} from the gateway after startApi",
                                          limit.count(),
                                          !have_accounts && !have_id ? "managed accounts and next valid id"
                                          : !have_accounts           ? "managed accounts"
                                                                     : "next valid id"));
        }
    }
    return {};
}

}  // namespace

Result<Endpoint> parse_endpoint(std::string_view address) {
    Endpoint ep;
    ep.text = std::string(address);
    std::string_view host;
    std::string_view port;
    if (!address.empty() && address.front() == '[') {
        auto close = address.find(']');
        if (close == std::string_view::npos || close + 1 >= address.size() || address[close + 1] != ':') {
            return make_error(ErrorKind::InvalidArgument, fmt::format("invalid gateway address '{}': expected [host]:port", address));
        }
        host = address.substr(1, close - 1);
        port = address.substr(close + 2);
    } else {
        auto colon = address.rfind(':');
        if (colon == std::string_view::npos) {
            return make_error(ErrorKind::InvalidArgument, fmt::format("invalid gateway address '{}': expected host:port", address));
        }
        host = address.substr(0, colon);
        port = address.substr(colon + 1);
    }
    auto number = wire::parse_int(port);
    if (host.empty() || !number || *number < 1 || *number > 65535 || port.find_first_not_of("0123456789") != std::string_view::npos) {
        return make_error(ErrorKind::InvalidArgument, fmt::format("invalid gateway address '{}': expected host:port", address));
    }
    ep.host = std::string(host);
    ep.port = static_cast<int>(*number);
    return ep;
}

Result<Session> establish(const Endpoint& endpoint, int client_id, const ClientOptions& options,
                          const std::atomic<bool>* cancel) {
    auto sock = Socket::connect(endpoint.host, endpoint.port, options.connect_timeout, cancel);
    if (!sock) return std::unexpected(sock.error());
    Session s;
    s.socket = std::move(*sock);
    s.cancel = cancel;
    auto deadline = Clock::now() + options.handshake_timeout;

    if (auto sent = s.socket.send_all(encode_handshake()); !sent) {
        return make_error(ErrorKind::Handshake, fmt::format("handshake failed: {}", sent.error().message()));
    }
    if (auto ok = read_server_version(s, deadline, options.handshake_timeout); !ok) return std::unexpected(ok.error());
    if (auto ok = check_version(s.server_version); !ok) return std::unexpected(ok.error());
    debug("connected to {} at server version {} ({})", endpoint.text, s.server_version, s.connection_time);

    if (!wire::is_sendable_text(options.optional_capabilities)) {
        return make_error(ErrorKind::InvalidArgument, "startApi: the optional capabilities hold characters the gateway does not accept");
    }
    if (auto sent = s.socket.send_all(frame(encode_start_api(client_id, options.optional_capabilities))); !sent) {
        return make_error(ErrorKind::Handshake, fmt::format("handshake failed: {}", sent.error().message()));
    }
    if (auto ok = read_connect_burst(s, deadline, options.handshake_timeout, client_id); !ok) {
        return std::unexpected(ok.error());
    }
    return s;
}

}  // namespace quennet::tws::detail
