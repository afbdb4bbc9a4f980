#pragma once
// How the order steps compare a broker's ids with one they hold.

#include <optional>
#include <string>
#include <string_view>

namespace quennet::trading {

// Whether an id the broker may or may not have sent is the given, non-empty one.
inline bool same_id(const std::optional<std::string>& id, std::string_view wanted) {
    return id && !wanted.empty() && *id == wanted;
}

}  // namespace quennet::trading
