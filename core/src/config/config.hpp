#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quennet {

enum class BrokerType { dxtrade, ibkr };

struct BrokerConfig {
    BrokerType broker_type = BrokerType::dxtrade;
    std::string base_url;
    std::optional<std::string> gateway_address;
    std::optional<std::int32_t> client_id;
    std::optional<std::string> username;  // only ever read so it can move to the credential store
    std::optional<std::string> password;  // likewise

    bool operator==(const BrokerConfig&) const = default;
};

struct AccountConfig {
    std::optional<std::string> id;
    bool allow_live = false;

    bool operator==(const AccountConfig&) const = default;
};

struct TuiConfig {
    std::uint64_t refresh_ms = 100;
    std::optional<std::string> debug_log;

    bool operator==(const TuiConfig&) const = default;
};

struct HotkeyBinding {
    std::string key;
    std::string action;
    std::optional<double> quantity;
    std::optional<double> price_offset;

    bool operator==(const HotkeyBinding&) const = default;
};

// The six bindings used when the file has no `hotkeys` key (a fresh list each call).
std::vector<HotkeyBinding> default_hotkeys();

struct Config {
    BrokerConfig broker;
    AccountConfig account;
    TuiConfig tui;
    std::vector<HotkeyBinding> hotkeys = default_hotkeys();
    std::optional<std::string> theme;

    bool operator==(const Config&) const = default;
};

}  // namespace quennet
