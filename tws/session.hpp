#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "tws/client_options.hpp"
#include "tws/error.hpp"
#include "tws/frame_reader.hpp"
#include "tws/socket.hpp"

namespace quennet::tws::detail {

struct Endpoint {
    std::string host;
    int port = 0;
    std::string text;  // as given, for messages
};

// "host:port", "[v6]:port". InvalidArgument when it cannot be read.
Result<Endpoint> parse_endpoint(std::string_view address);

// One established connection: handshake done, startApi sent, the connect burst's managed
// accounts and next valid id received. Bytes read past the burst stay in `frames`.
struct Session {
    Socket socket;
    FrameReader frames;
    int server_version = 0;
    std::string connection_time;
    int next_valid_id = 0;
    std::vector<std::string> accounts;
    const std::atomic<bool>* cancel = nullptr;  // only used while establishing
};

// Opens a connection and runs the handshake within the options' time limits. Errors:
// ConnectFailed / Timeout (TCP), Timeout (no handshake answer or no connect burst), Handshake
// (closed during the handshake, client id rejected, garbled reply), UnsupportedVersion.
// `cancel`, when given and set by another thread, makes the attempt give up within ~100 ms.
Result<Session> establish(const Endpoint& endpoint, int client_id, const ClientOptions& options,
                          const std::atomic<bool>* cancel = nullptr);

}  // namespace quennet::tws::detail
