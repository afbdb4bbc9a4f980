#pragma once

#include <string>
#include <string_view>

namespace quennet::ibkr::detail {

// Upper-cases UTF-8 text with the full default Unicode mapping, including the mappings to more
// than one character ("ß" becomes "SS"). Bytes that are not valid UTF-8 are kept unchanged.
[[nodiscard]] std::string to_upper_full(std::string_view text);

}  // namespace quennet::ibkr::detail
