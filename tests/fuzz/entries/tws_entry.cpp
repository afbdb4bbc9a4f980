#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "fuzz_entries.hpp"
#include "tws/decoder.hpp"
#include "tws/frame_reader.hpp"

namespace quennet::fuzz {
namespace {

// The payloads a frame reader hands out for `bytes` fed `chunk` bytes at a time, up to the
// first framing error (whose text ends the list).
struct Framed {
    std::vector<std::string> payloads;
    std::optional<std::string> error;
};

Framed frame_all(std::string_view bytes, std::size_t chunk) {
    Framed out;
    tws::FrameReader reader;
    for (std::size_t at = 0; at < bytes.size() && !out.error; at += chunk) {
        reader.feed(bytes.substr(at, chunk));
        for (;;) {
            auto next = reader.next();
            if (!next) {
                out.error = next.error().message();
                break;
            }
            if (!*next) break;
            out.payloads.emplace_back(**next);
        }
    }
    return out;
}

}  // namespace

std::string tws_input(std::string_view data) {
    if (data.size() < 2) return {};
    const int version = 176 + static_cast<unsigned char>(data[0]) % 3;
    const std::size_t chunk = 1 + static_cast<unsigned char>(data[1]) % 64;
    const std::string_view bytes = data.substr(2);

    const Framed whole = frame_all(bytes, bytes.size() + 1);
    const Framed split = frame_all(bytes, chunk);
    if (whole.payloads != split.payloads || whole.error != split.error) {
        return fmt::format("fed whole: {} payloads{}; fed {} bytes at a time: {} payloads{}", whole.payloads.size(),
                           whole.error ? " and an error" : "", chunk, split.payloads.size(),
                           split.error ? " and an error" : "");
    }
    for (const std::string& payload : whole.payloads) {
        auto message = tws::decode(payload, version);
        if (!message && message.error().kind() != tws::ErrorKind::Protocol) {
            return fmt::format("decoding failed with a {} error: {}", tws::to_string(message.error().kind()),
                               message.error().message());
        }
    }
    return {};
}

}  // namespace quennet::fuzz
