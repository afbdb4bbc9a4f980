// quennet-tws-sim: the local TWS gateway simulator as a program, for the demo and manual tests.
//
//   quennet-tws-sim [--scenario FILE] [--port N] [--version N] [--port-file FILE]
//
// Listens on 127.0.0.1 only (port 0, the default, picks a free port), prints
// "listening on 127.0.0.1:<port>" on standard output and runs until SIGINT or SIGTERM.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "tws_gateway.hpp"

namespace {

int usage() {
    std::fputs("usage: quennet-tws-sim [--scenario FILE] [--port N] [--version N] [--port-file FILE]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string scenario_path = QUENNET_TWS_SIM_DEFAULT_SCENARIO;
    std::string port_file;
    int port = 0;
    int version = 0;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (i + 1 >= argc) return usage();
        if (arg == "--scenario") {
            scenario_path = argv[++i];
        } else if (arg == "--port") {
            port = std::atoi(argv[++i]);
        } else if (arg == "--version") {
            version = std::atoi(argv[++i]);
        } else if (arg == "--port-file") {
            port_file = argv[++i];
        } else {
            return usage();
        }
    }
    auto scenario = quennet::sim::TwsScenario::from_file(scenario_path);
    if (!scenario) {
        fmt::print(stderr, "quennet-tws-sim: {}\n", scenario.error());
        return 1;
    }
    if (version > 0) scenario->server_version = version;

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before any thread starts

    quennet::sim::TwsGateway gateway(std::move(*scenario));
    auto bound = gateway.start(port);
    if (!bound) {
        fmt::print(stderr, "quennet-tws-sim: {}\n", bound.error());
        return 1;
    }
    if (!port_file.empty()) std::ofstream(port_file) << *bound << "\n";
    fmt::print("listening on 127.0.0.1:{}\n", *bound);
    std::fflush(stdout);

    int received = 0;
    sigwait(&signals, &received);
    gateway.stop();
    return 0;
}
