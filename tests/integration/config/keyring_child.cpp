// Test helper: `load <path>` loads the configuration (exit 0 when it loads, printing whether
// credentials were left in the result); `store <account> <secret>` stores one credential
// (exit 1 with the store's error text on standard error when that fails).
#include <iostream>
#include <string_view>

#include "config/config_store.hpp"
#include "platform/credential_store.hpp"

int main(int argc, char** argv) {
    using namespace std::string_view_literals;
    if (argc == 3 && argv[1] == "load"sv) {
        auto config = quennet::load_config(std::filesystem::path(argv[2]));
        if (!config) {
            std::cerr << config.error().display() << '\n';
            return 1;
        }
        const bool kept = config->broker.username.has_value() || config->broker.password.has_value();
        std::cout << (kept ? "loaded with credentials" : "loaded without credentials") << '\n';
        return 0;
    }
    if (argc == 4 && argv[1] == "store"sv) {
        auto stored = quennet::platform::store_credential(argv[2], argv[3]);
        if (!stored) {
            std::cerr << stored.error() << '\n';
            return 1;
        }
        return 0;
    }
    std::cerr << "usage: config_keyring_child load <path> | store <account> <secret>\n";
    return 2;
}
