#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quennet::tws::detail {

// Builds one outgoing payload field by field (each field NUL-terminated). Text fields are
// checked: the first one the gateway would refuse is remembered in bad_field().
class MessageBuilder {
public:
    explicit MessageBuilder(int message_id);

    MessageBuilder& add(std::string_view text);
    MessageBuilder& add(const std::string& text) { return add(std::string_view(text)); }
    MessageBuilder& add(const char* text) { return add(std::string_view(text)); }
    MessageBuilder& add(int value);
    MessageBuilder& add(bool value) = delete;  // say add_bool, so an int is never sent as a bool
    MessageBuilder& add_bool(bool value) { return add(value ? 1 : 0); }
    // Double with ".0" on whole numbers ("0.0", "123.45").
    MessageBuilder& add_double(double value);
    // Whole numbers without ".0" ("0"), others as add_double.
    MessageBuilder& add_compact(double value);
    // Unset sent as an empty field.
    MessageBuilder& add_optional(const std::optional<double>& value);
    MessageBuilder& add_optional(const std::optional<int>& value);
    MessageBuilder& add_optional(const std::optional<bool>& value);
    // Unset sent as the gateway's sentinel (1.7976931348623157e+308 / 2147483647).
    MessageBuilder& add_max(const std::optional<double>& value);
    MessageBuilder& add_max(const std::optional<int>& value);

    [[nodiscard]] int field_count() const { return fields_; }
    // Index of the first field with characters the gateway refuses, or -1.
    [[nodiscard]] int bad_field() const { return bad_field_; }
    [[nodiscard]] const std::string& payload() const { return payload_; }
    std::string take() { return std::move(payload_); }

private:
    std::string payload_;
    int fields_ = 0;
    int bad_field_ = -1;
};

}  // namespace quennet::tws::detail
