#include "config/toml_mapping.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <toml++/toml.h>

#include "model/utf8.hpp"

namespace quennet {

namespace {

template <class T>
using Read = std::expected<T, std::string>;

std::string position(const toml::source_region& where) {
    if (where.begin.line == 0) return {};
    return fmt::format(" (line {}, column {})", where.begin.line, where.begin.column);
}

std::string_view type_name(toml::node_type type) {
    switch (type) {
        case toml::node_type::table: return "table";
        case toml::node_type::array: return "array";
        case toml::node_type::string: return "string";
        case toml::node_type::integer: return "integer";
        case toml::node_type::floating_point: return "float";
        case toml::node_type::boolean: return "boolean";
        case toml::node_type::date: return "date";
        case toml::node_type::time: return "time";
        case toml::node_type::date_time: return "date-time";
        case toml::node_type::none: break;
    }
    return "nothing";
}

std::unexpected<std::string> wrong_type(std::string_view key, std::string_view expected, const toml::node& node) {
    return std::unexpected(fmt::format("invalid type for `{}`: expected {}, found {}{}", key, expected,
                                       type_name(node.type()), position(node.source())));
}

std::unexpected<std::string> missing(std::string_view key, const toml::table& table) {
    return std::unexpected(fmt::format("missing field `{}`{}", key, position(table.source())));
}

Read<std::optional<std::string>> optional_string(const toml::table& table, std::string_view key) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return std::nullopt;
    if (const auto* value = node->as_string()) return value->get();
    return wrong_type(key, "a string", *node);
}

Read<std::string> required_string(const toml::table& table, std::string_view key) {
    auto value = optional_string(table, key);
    if (!value) return std::unexpected(std::move(value.error()));
    if (!*value) return missing(key, table);
    return std::move(**value);
}

Read<std::optional<std::int64_t>> optional_integer(const toml::table& table, std::string_view key) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return std::nullopt;
    if (const auto* value = node->as_integer()) return value->get();
    return wrong_type(key, "an integer", *node);
}

std::unexpected<std::string> out_of_range(std::string_view key, std::int64_t value, std::string_view range,
                                          const toml::table& table) {
    const toml::node* node = table.get(key);
    return std::unexpected(fmt::format("invalid value for `{}`: {} is out of range for {}{}", key, value, range,
                                       node != nullptr ? position(node->source()) : std::string{}));
}

Read<std::optional<std::int32_t>> optional_int32(const toml::table& table, std::string_view key) {
    auto value = optional_integer(table, key);
    if (!value) return std::unexpected(std::move(value.error()));
    if (!*value) return std::nullopt;
    const std::int64_t v = **value;
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
        return out_of_range(key, v, "a signed 32-bit integer", table);
    }
    return static_cast<std::int32_t>(v);
}

Read<std::uint64_t> uint64_or(const toml::table& table, std::string_view key, std::uint64_t fallback) {
    auto value = optional_integer(table, key);
    if (!value) return std::unexpected(std::move(value.error()));
    if (!*value) return fallback;
    if (**value < 0) return out_of_range(key, **value, "an unsigned 64-bit integer", table);
    return static_cast<std::uint64_t>(**value);
}

Read<bool> bool_or(const toml::table& table, std::string_view key, bool fallback) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return fallback;
    if (const auto* value = node->as_boolean()) return value->get();
    return wrong_type(key, "a boolean", *node);
}

// Integers are accepted where a float is expected (`quantity = 1`).
Read<std::optional<double>> optional_float(const toml::table& table, std::string_view key) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return std::nullopt;
    if (const auto* value = node->as_floating_point()) return value->get();
    if (const auto* value = node->as_integer()) return static_cast<double>(value->get());
    return wrong_type(key, "a float", *node);
}

Read<const toml::table*> optional_table(const toml::table& parent, std::string_view key) {
    const toml::node* node = parent.get(key);
    if (node == nullptr) return nullptr;
    if (const auto* table = node->as_table()) return table;
    return wrong_type(key, "a table", *node);
}

// Applies `read` to a field, keeping the first failure.
#define QUENNET_READ(target, expr)                                   \
    do {                                                             \
        auto quennet_read_value = (expr);                            \
        if (!quennet_read_value) return std::unexpected(std::move(quennet_read_value.error())); \
        (target) = std::move(*quennet_read_value);                   \
    } while (false)

Read<BrokerType> broker_type(const toml::table& table) {
    const toml::node* node = table.get("broker_type");
    if (node == nullptr) return BrokerType::dxtrade;
    const auto* text = node->as_string();
    if (text == nullptr) return wrong_type("broker_type", "`dxtrade` or `ibkr`", *node);
    if (text->get() == "dxtrade") return BrokerType::dxtrade;
    if (text->get() == "ibkr") return BrokerType::ibkr;
    return std::unexpected(fmt::format("unknown variant `{}` for `broker_type`, expected `dxtrade` or `ibkr`{}",
                                       text->get(), position(node->source())));
}

Read<BrokerConfig> read_broker(const toml::table& table) {
    BrokerConfig broker;
    QUENNET_READ(broker.broker_type, broker_type(table));
    QUENNET_READ(broker.base_url, required_string(table, "base_url"));
    QUENNET_READ(broker.gateway_address, optional_string(table, "gateway_address"));
    QUENNET_READ(broker.client_id, optional_int32(table, "client_id"));
    QUENNET_READ(broker.username, optional_string(table, "username"));
    QUENNET_READ(broker.password, optional_string(table, "password"));
    return broker;
}

Read<AccountConfig> read_account(const toml::table& table) {
    AccountConfig account;
    QUENNET_READ(account.id, optional_string(table, "id"));
    QUENNET_READ(account.allow_live, bool_or(table, "allow_live", false));
    return account;
}

Read<TuiConfig> read_tui(const toml::table& table) {
    TuiConfig tui;
    QUENNET_READ(tui.refresh_ms, uint64_or(table, "refresh_ms", TuiConfig{}.refresh_ms));
    QUENNET_READ(tui.debug_log, optional_string(table, "debug_log"));
    return tui;
}

Read<HotkeyBinding> read_hotkey(const toml::table& table) {
    HotkeyBinding binding;
    QUENNET_READ(binding.key, required_string(table, "key"));
    QUENNET_READ(binding.action, required_string(table, "action"));
    QUENNET_READ(binding.quantity, optional_float(table, "quantity"));
    QUENNET_READ(binding.price_offset, optional_float(table, "price_offset"));
    return binding;
}

Read<std::vector<HotkeyBinding>> read_hotkeys(const toml::node& node) {
    const auto* array = node.as_array();
    if (array == nullptr) return wrong_type("hotkeys", "an array of tables", node);
    std::vector<HotkeyBinding> bindings;
    bindings.reserve(array->size());
    for (const toml::node& element : *array) {
        const auto* table = element.as_table();
        if (table == nullptr) return wrong_type("hotkeys", "an array of tables", element);
        HotkeyBinding binding;
        QUENNET_READ(binding, read_hotkey(*table));
        bindings.push_back(std::move(binding));
    }
    return bindings;
}

Read<Config> read_config(const toml::table& root) {
    Config config;
    const toml::table* section = nullptr;

    QUENNET_READ(section, optional_table(root, "broker"));
    if (section == nullptr) return missing("broker", root);
    QUENNET_READ(config.broker, read_broker(*section));

    QUENNET_READ(section, optional_table(root, "account"));
    if (section != nullptr) QUENNET_READ(config.account, read_account(*section));

    QUENNET_READ(section, optional_table(root, "tui"));
    if (section != nullptr) QUENNET_READ(config.tui, read_tui(*section));

    if (const toml::node* hotkeys = root.get("hotkeys")) QUENNET_READ(config.hotkeys, read_hotkeys(*hotkeys));

    QUENNET_READ(config.theme, optional_string(root, "theme"));
    return config;
}

#undef QUENNET_READ

// ---- writing ----

class Writer {
public:
    void string(std::string_view key, std::string_view value) {
        if (!error_.empty()) return;
        if (!utf8::valid(value)) {
            error_ = fmt::format("`{}` is not valid UTF-8 text", key);
            return;
        }
        out_ += fmt::format("{} = \"", key);
        for (const char ch : value) {
            const auto c = static_cast<unsigned char>(ch);
            switch (ch) {
                case '"': out_ += "\\\""; break;
                case '\\': out_ += "\\\\"; break;
                case '\b': out_ += "\\b"; break;
                case '\t': out_ += "\\t"; break;
                case '\n': out_ += "\\n"; break;
                case '\f': out_ += "\\f"; break;
                case '\r': out_ += "\\r"; break;
                default:
                    if (c < 0x20 || c == 0x7F) {
                        out_ += fmt::format("\\u{:04X}", static_cast<unsigned>(c));
                    } else {
                        out_ += ch;
                    }
            }
        }
        out_ += "\"\n";
    }

    void integer(std::string_view key, std::int64_t value) { out_ += fmt::format("{} = {}\n", key, value); }

    void unsigned_integer(std::string_view key, std::uint64_t value) {
        if (!error_.empty()) return;
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            error_ = fmt::format("`{}` = {} is out of range for a TOML integer (largest {})", key, value,
                                 std::numeric_limits<std::int64_t>::max());
            return;
        }
        integer(key, static_cast<std::int64_t>(value));
    }

    void boolean(std::string_view key, bool value) { out_ += fmt::format("{} = {}\n", key, value); }

    // Shortest text that reads back as the same double; always recognisably a float.
    void floating(std::string_view key, double value) {
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        std::string text(buffer, result.ptr);
        if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
        out_ += fmt::format("{} = {}\n", key, text);
    }

    void line(std::string_view text) {
        out_ += text;
        out_ += '\n';
    }

    std::expected<std::string, std::string> finish() {
        if (!error_.empty()) return std::unexpected(std::move(error_));
        return std::move(out_);
    }

private:
    std::string out_;
    std::string error_;
};

}  // namespace

std::expected<Config, std::string> config_from_toml(std::string_view text) {
    try {
        const toml::table root = toml::parse(text);
        return read_config(root);
    } catch (const toml::parse_error& e) {
        return std::unexpected(fmt::format("{}{}", e.description(), position(e.source())));
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

std::expected<std::string, std::string> config_to_toml(const Config& config) {
    Writer w;

    // Root keys come before the first table.
    bool root_keys = false;
    if (config.hotkeys.empty()) {
        w.line("hotkeys = []");  // an absent key would bring back the built-in table
        root_keys = true;
    }
    if (config.theme) {
        w.string("theme", *config.theme);
        root_keys = true;
    }
    if (root_keys) w.line("");

    const BrokerConfig& broker = config.broker;
    w.line("[broker]");
    w.string("broker_type", broker.broker_type == BrokerType::ibkr ? "ibkr" : "dxtrade");
    w.string("base_url", broker.base_url);
    if (broker.gateway_address) w.string("gateway_address", *broker.gateway_address);
    if (broker.client_id) w.integer("client_id", *broker.client_id);

    w.line("");
    w.line("[account]");
    if (config.account.id) w.string("id", *config.account.id);
    w.boolean("allow_live", config.account.allow_live);

    w.line("");
    w.line("[tui]");
    w.unsigned_integer("refresh_ms", config.tui.refresh_ms);
    if (config.tui.debug_log) w.string("debug_log", *config.tui.debug_log);

    for (const HotkeyBinding& binding : config.hotkeys) {
        w.line("");
        w.line("[[hotkeys]]");
        w.string("key", binding.key);
        w.string("action", binding.action);
        if (binding.quantity) w.floating("quantity", *binding.quantity);
        if (binding.price_offset) w.floating("price_offset", *binding.price_offset);
    }
    return w.finish();
}

}  // namespace quennet
