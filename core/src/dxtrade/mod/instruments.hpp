#pragma once

// Reading the answers of the symbol search and the instrument lookup.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "broker/core_error.hpp"
#include "broker/symbol_match.hpp"
#include "model/instrument.hpp"

namespace quennet::dxtrade {

// One suggestion of the search answer.
struct DxTradeSuggest {
    std::optional<std::string> id;  // any JSON value in its text form
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<std::string> type;
};

// The wrapped form of the search answer.
struct SuggestResponse {
    std::vector<DxTradeSuggest> suggests;  // a missing member is an empty list
};

// The search answer, a bare array of suggestions or an object with `suggests`, as search results
// in answer order. Anything else fails with the IO kind and "Failed to read JSON: {}".
[[nodiscard]] Result<std::vector<SymbolMatch>> read_suggest_answer(std::string_view body);

// The instrument lookup's answer, one Instrument object.
[[nodiscard]] Result<Instrument> read_instrument_answer(std::string_view body);

}  // namespace quennet::dxtrade
