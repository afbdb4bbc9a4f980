#pragma once

// The debug notation used by diagnostic lines: optional values as Some(...) / None, floats
// always with a fraction or an exponent (1.0, 1234.5, 1e16, 1e-5), texts quoted and escaped
// inside lists and maps (["a", "b"], {"k": "v"}), JSON values as Null, Bool(true),
// Number(1.5), String("x"), Array [...], Object {...}.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace quennet::debug_form {

// 1.0, 1234.5, -0.0, 1e16, 1.5e-7, NaN, inf, -inf.
[[nodiscard]] std::string number(double value);
// "text" with quotes, backslashes and control characters escaped.
[[nodiscard]] std::string quoted_text(std::string_view text);

[[nodiscard]] std::string optional(const std::optional<double>& value);
[[nodiscard]] std::string optional(const std::optional<std::int64_t>& value);
[[nodiscard]] std::string optional(const std::optional<bool>& value);
[[nodiscard]] std::string optional(const std::optional<std::string>& value);

[[nodiscard]] std::string list(const std::vector<std::string>& items);

// Maps print in the order of their own iteration.
[[nodiscard]] std::string map(const std::unordered_map<std::string, std::string>& entries);
[[nodiscard]] std::string map(
    const std::unordered_map<std::string, std::unordered_map<std::string, std::string>>& entries);

[[nodiscard]] std::string json(const nlohmann::json& value);
[[nodiscard]] std::string optional(const std::optional<std::map<std::string, nlohmann::json>>& value);

}  // namespace quennet::debug_form
