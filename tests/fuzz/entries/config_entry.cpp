#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "config/config.hpp"
#include "config/toml_mapping.hpp"
#include "fuzz_entries.hpp"

namespace quennet::fuzz {
namespace {

// Equal numbers, or both NaN (TOML writes and reads nan).
bool same_number(const std::optional<double>& a, const std::optional<double>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    return *a == *b || (std::isnan(*a) && std::isnan(*b));
}

bool same_config(const Config& a, const Config& b) {
    if (!(a.broker == b.broker && a.account == b.account && a.tui == b.tui && a.theme == b.theme)) return false;
    if (a.hotkeys.size() != b.hotkeys.size()) return false;
    for (std::size_t i = 0; i < a.hotkeys.size(); ++i) {
        const HotkeyBinding& x = a.hotkeys[i];
        const HotkeyBinding& y = b.hotkeys[i];
        if (x.key != y.key || x.action != y.action || !same_number(x.quantity, y.quantity) ||
            !same_number(x.price_offset, y.price_offset)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string config_input(std::string_view data) {
    auto config = config_from_toml(data);
    if (!config) return {};
    auto written = config_to_toml(*config);
    if (!written) return fmt::format("a configuration that was read cannot be written: {}", written.error());
    auto again = config_from_toml(*written);
    if (!again) return fmt::format("written configuration does not read back: {}\n{}", again.error(), *written);
    Config expected = *config;
    expected.broker.username.reset();  // never written
    expected.broker.password.reset();
    if (!same_config(*again, expected)) return fmt::format("written configuration reads back different:\n{}", *written);
    auto rewritten = config_to_toml(*again);
    if (!rewritten || *rewritten != *written) {
        return fmt::format("writing is not stable:\n{}\n---\n{}", *written, rewritten.value_or("(failed)"));
    }
    return {};
}

}  // namespace quennet::fuzz
