// quennet-sim: runs the local DXtrade simulator until SIGINT/SIGTERM or until standard input
// reaches its end. Prints "listening http://127.0.0.1:PORT" on standard output once it serves.

#include "dxtrade_sim.hpp"

#include <fmt/format.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view usage =
    "usage: quennet-sim [--scenario FILE] [--port N] [--no-stdin] [--awkward-text] [--gzip]\n"
    "  --scenario FILE  scenario to serve (default: the demo scenario)\n"
    "  --port N         port on 127.0.0.1 (default 0: any free port)\n"
    "  --no-stdin       do not stop when standard input ends\n"
    "  --awkward-text   add an instrument whose texts hold '|' and non-ASCII characters\n"
    "  --gzip           gzip HTTP answers for clients that accept it\n";

// Standard input that is /dev/null (a background job) ends at once; it is not watched then.
bool stdin_is_dev_null() {
    struct stat in{}, null{};
    if (fstat(STDIN_FILENO, &in) != 0 || stat("/dev/null", &null) != 0) return true;
    return S_ISCHR(in.st_mode) && in.st_rdev == null.st_rdev;
}

}  // namespace

int main(int argc, char** argv) {
    std::string scenario_path = QUENNET_SIM_DEFAULT_SCENARIO;
    long port = 0;
    bool watch_stdin = true, awkward = false, gzip = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if ((a == "--scenario" || a == "-s") && i + 1 < argc) {
            scenario_path = argv[++i];
        } else if (a == "--port" && i + 1 < argc) {
            char* end = nullptr;
            port = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || port < 0 || port > 65535) {
                fmt::print(stderr, "quennet-sim: bad port {}\n{}", argv[i], usage);
                return 2;
            }
        } else if (a == "--no-stdin") {
            watch_stdin = false;
        } else if (a == "--awkward-text") {
            awkward = true;
        } else if (a == "--gzip") {
            gzip = true;
        } else if (a == "--help" || a == "-h") {
            fmt::print("{}", usage);
            return 0;
        } else {
            fmt::print(stderr, "quennet-sim: unknown argument {}\n{}", a, usage);
            return 2;
        }
    }

    auto scenario = quennet::sim::DxScenario::from_file(scenario_path);
    if (!scenario) {
        fmt::print(stderr, "quennet-sim: {}\n", scenario.error());
        return 1;
    }

    // Every thread inherits the blocked signals; the main thread takes them with sigwait.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    auto sim = quennet::sim::DxTradeSim::start(std::move(*scenario),
                                               {.port = static_cast<std::uint16_t>(port)});
    if (!sim) {
        fmt::print(stderr, "quennet-sim: {}\n", sim.error());
        return 1;
    }
    (*sim)->set_awkward_text(awkward);
    (*sim)->set_gzip(gzip);
    fmt::print("listening {}\n", (*sim)->base_url());
    std::fflush(stdout);

    if (watch_stdin && !stdin_is_dev_null()) {
        std::thread([] {
            char buf[256];
            while (read(STDIN_FILENO, buf, sizeof buf) > 0) {
            }
            kill(getpid(), SIGTERM);
        }).detach();
    }
    int sig = 0;
    sigwait(&stop_signals, &sig);
    sim->reset();
    return 0;
}
