#include "config/config_file.hpp"

#include "model/utf8.hpp"
#include "platform/file_text.hpp"

namespace quennet::detail {

std::expected<std::string, std::string> read_utf8_file(const std::filesystem::path& path) {
    auto text = platform::read_file(path);
    if (!text) return text;
    if (!utf8::valid(*text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
    return text;
}

}  // namespace quennet::detail
