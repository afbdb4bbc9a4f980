// Saves the configuration file named on the command line over and over, alternating between two
// configurations, through the same save path the program uses. Writes "ready" on standard output
// once the first save is done, so that a parent can kill it in the middle of later saves.

#include <cstdio>

#include "config/config_store.hpp"
#include "save_configs.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: hygiene_save_loop <config path>\n", stderr);
        return 2;
    }
    const quennet::Config configs[2] = {quennet::hygiene::save_loop_config(0), quennet::hygiene::save_loop_config(1)};
    for (unsigned long n = 0;; ++n) {
        if (auto saved = quennet::save_config(configs[n % 2], argv[1]); !saved) {
            std::fprintf(stderr, "save failed: %s\n", saved.error().message().c_str());
            return 1;
        }
        if (n == 0) {
            std::fputs("ready\n", stdout);
            std::fflush(stdout);
        }
    }
}
