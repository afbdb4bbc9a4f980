#pragma once

#include <chrono>
#include <string>

namespace quennet::tws {

// Time limits and policies of one client connection.
struct ClientOptions {
    // Opening the TCP connection.
    std::chrono::milliseconds connect_timeout{10'000};
    // From the first handshake byte until the gateway has sent the server version, the managed
    // accounts and the next valid order id. A gateway that never answers (an untrusted address
    // waiting for someone to accept it, for example) fails the connect after this time.
    std::chrono::milliseconds handshake_timeout{10'000};
    // Longest wait for the next message of a one-shot answer (managed accounts, positions and
    // open orders until their end, account summary until its end, symbol search, contract
    // details, cancel responses). Not applied to P&L or the order update stream.
    std::chrono::milliseconds request_timeout{15'000};
    // After an established connection is reset, how often to reconnect (same address and client
    // id) before giving up, and the pause before the second and later attempts (doubling).
    int reconnect_attempts = 3;
    std::chrono::milliseconds reconnect_backoff{200};
    // Outgoing pacing: the gateway disconnects clients that send more than 50 messages a second.
    int max_messages_per_second = 50;
    // Sent in startApi; normally empty.
    std::string optional_capabilities;
};

}  // namespace quennet::tws
