#include "tws/message_builder.hpp"

#include <cmath>

#include <fmt/format.h>

#include "tws/wire_format.hpp"

namespace quennet::tws::detail {

MessageBuilder::MessageBuilder(int message_id) {
    payload_.reserve(64);
    add(message_id);
}

MessageBuilder& MessageBuilder::add(std::string_view text) {
    if (bad_field_ < 0 && !wire::is_sendable_text(text)) bad_field_ = fields_;
    payload_.append(text);
    payload_.push_back('\0');
    ++fields_;
    return *this;
}

MessageBuilder& MessageBuilder::add(int value) {
    fmt::format_to(std::back_inserter(payload_), "{}", value);
    payload_.push_back('\0');
    ++fields_;
    return *this;
}

MessageBuilder& MessageBuilder::add_double(double value) { return add(wire::format_double(value)); }

MessageBuilder& MessageBuilder::add_compact(double value) {
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15) {
        return add(fmt::format("{}", static_cast<long long>(value)));
    }
    return add_double(value);
}

MessageBuilder& MessageBuilder::add_optional(const std::optional<double>& value) {
    return value ? add_double(*value) : add(std::string_view{});
}

MessageBuilder& MessageBuilder::add_optional(const std::optional<int>& value) {
    return value ? add(*value) : add(std::string_view{});
}

MessageBuilder& MessageBuilder::add_optional(const std::optional<bool>& value) {
    return value ? add_bool(*value) : add(std::string_view{});
}

MessageBuilder& MessageBuilder::add_max(const std::optional<double>& value) {
    return add_double(value.value_or(wire::kUnsetDouble));
}

MessageBuilder& MessageBuilder::add_max(const std::optional<int>& value) { return add(value.value_or(wire::kUnsetInt)); }

}  // namespace quennet::tws::detail
