#pragma once

// WebSocket server-side helpers on top of RawServer: answer the upgrade, write unmasked server
// frames, read masked client frames.
#include <openssl/evp.h>
#include <openssl/sha.h>

#include "raw_server.hpp"

namespace quennet::test {

inline std::string base64(const unsigned char* data, int size) {
    std::string out(static_cast<std::size_t>(4 * ((size + 2) / 3)), '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, size);
    return out;
}

// Answers the upgrade; returns the request as received.
inline RawRequest accept_upgrade(int fd) {
    RawRequest req = read_http_request(fd);
    std::string key = req.header("Sec-WebSocket-Key") + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
    write_all(fd, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Accept: " + base64(digest, SHA_DIGEST_LENGTH) + "\r\n\r\n");
    return req;
}

// Header of an unmasked server frame.
inline std::string frame_header(unsigned char opcode, std::size_t size) {
    std::string h(1, static_cast<char>(0x80 | opcode));
    if (size < 126) {
        h += static_cast<char>(size);
    } else {
        h += static_cast<char>(126);
        h += static_cast<char>((size >> 8) & 0xFF);
        h += static_cast<char>(size & 0xFF);
    }
    return h;
}

// Reads one masked client frame and returns its payload.
inline std::string read_client_frame(int fd) {
    std::string head = read_exact(fd, 2);
    if (head.size() < 2) return {};
    std::size_t size = static_cast<unsigned char>(head[1]) & 0x7F;
    if (size == 126) {
        std::string ext = read_exact(fd, 2);
        size = (static_cast<unsigned char>(ext[0]) << 8) | static_cast<unsigned char>(ext[1]);
    }
    std::string mask = read_exact(fd, 4);
    std::string payload = read_exact(fd, size);
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
    return payload;
}

// One unmasked text frame.
inline std::string text_frame(std::string_view payload) { return frame_header(0x1, payload.size()) + std::string(payload); }

}  // namespace quennet::test
