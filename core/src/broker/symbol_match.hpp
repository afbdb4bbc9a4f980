#pragma once

#include <optional>
#include <string>

namespace quennet {

// One result of a symbol search.
struct SymbolMatch {
    std::optional<std::string> id;
    std::optional<std::string> symbol;
    std::optional<std::string> description;
    std::optional<std::string> instrument_type;

    bool operator==(const SymbolMatch&) const = default;
};

}  // namespace quennet
