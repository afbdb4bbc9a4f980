#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quennet::cli {

// Appends compact JSON text to a string as it is written, without building a tree first: objects,
// arrays, keys and values; the commas between members and elements are put in by the writer.
// Its text is the same as nlohmann's compact dump with invalid UTF-8 replaced: strings escape '"',
// '\\' and the control characters (\b \t \n \f \r, the rest as \u00XX), keep every other character
// as it is and write each ill-formed UTF-8 sequence (its longest well-formed start, or one byte)
// as U+FFFD; doubles are the shortest text that reads back as the same value, laid out as nlohmann
// lays them out ("321.0", "0.0001", "1e-07", "1.5e+20"), NaN and infinities as null.
class JsonWriter {
public:
    explicit JsonWriter(std::string& out) : out_(out) {}
    // A writer that calls `spill` whenever an object ends with `out` grown to `spill_at` bytes or
    // more; `spill` takes the text written so far away (a long document goes out in pieces).
    JsonWriter(std::string& out, std::function<void()> spill, std::size_t spill_at)
        : out_(out), spill_(std::move(spill)), spill_at_(spill_at) {}

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // The key of the next member of the open object; its value is written next.
    JsonWriter& key(std::string_view name);

    void value(std::string_view text);
    void value(const std::string& text) { value(std::string_view(text)); }
    void value(const char* text) { value(std::string_view(text)); }
    void value(double number);
    void value(bool flag);
    void value(std::nullptr_t);
    void value(std::int64_t number);
    void value(std::uint64_t number);
    template <std::signed_integral T>
    void value(T number) {
        value(static_cast<std::int64_t>(number));
    }
    template <std::unsigned_integral T>
        requires(!std::same_as<T, bool>)
    void value(T number) {
        value(static_cast<std::uint64_t>(number));
    }
    // A free JSON value as its own compact dump writes it (object members sorted by key).
    void value(const nlohmann::json& free);
    template <class T>
    void value(const std::optional<T>& maybe) {
        if (maybe) {
            value(*maybe);
        } else {
            value(nullptr);
        }
    }
    template <class T>
    void value(const std::vector<T>& items) {
        begin_array();
        for (const auto& item : items) value(item);
        end_array();
    }

    // key(name) then value(v).
    template <class T>
    void member(std::string_view name, const T& v) {
        key(name);
        value(v);
    }

private:
    // The comma before a value or key that is not the first in its object or array.
    void separate();
    void string(std::string_view text);

    std::string& out_;
    std::function<void()> spill_;
    std::size_t spill_at_ = 0;
    bool need_comma_ = false;
    bool after_key_ = false;
};

// Writes the members of an object that the caller has opened on the writer.
using JsonMembers = std::function<void(JsonWriter&)>;

}  // namespace quennet::cli
