// Drives `quennet-cli quote SYM0 --watch` against the DXtrade simulator, which sends QUOTE messages
// for SYM0 at a set rate, each with a new bid, so each is an update the watch prints. The binary's
// standard output is a pseudo-terminal (or a pipe) this driver drains. Prints the updates printed a
// second and the binary's CPU use (user + system from /proc/<pid>/stat) over the stream.
//   bench_quote_watch CLI_PATH [seconds] [quotes per second] [terminal|pipe]
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dxtrade_sim.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using nlohmann::json;

quennet::sim::DxScenario scenario() {
    quennet::sim::DxScenario s;
    s.username = "quote.bench";
    s.password = "quote-bench-pw";
    s.accounts = json::parse(R"([{"id": 3001, "accountCode": "P-3001", "paperMoney": true, "currency": "USD"}])");
    s.current_account = "3001";
    s.metrics["3001"] = json{{"equity", 0.0}};
    s.instruments = json::array({json{{"id", 1}, {"symbol", "SYM0"}, {"type", "STOCK"}}});
    s.user_settings = json{{"DEFAULT_ORDER_ROUTE_3001 STOCK", "SMART"}};
    s.market_data = {{"SYM0", {{"quote", {{"bid", 100.0}, {"ask", 100.01}, {"markPrice", 100.005}, {"date", 1765929600000}}}}}};
    return s;
}

// CPU seconds (user + system) a process has used.
double cpu_seconds(pid_t pid) {
    std::ifstream stat(fmt::format("/proc/{}/stat", pid));
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i == 14 || i == 15) ticks += std::strtod(field.c_str(), nullptr);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_quote_watch CLI_PATH [seconds] [quotes per second] [terminal|pipe]\n");
        return 2;
    }
    const std::string cli = argv[1];
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 40;
    const int rate = argc > 3 ? std::atoi(argv[3]) : 1000;
    const bool terminal = argc <= 4 || std::string(argv[4]) != "pipe";

    auto sim = quennet::sim::DxTradeSim::start(scenario());
    if (!sim) {
        std::fprintf(stderr, "simulator: %s\n", sim.error().c_str());
        return 1;
    }
    auto dir = std::filesystem::temp_directory_path() / fmt::format("quennet-bench-quote.{}", getpid());
    std::filesystem::create_directories(dir);
    const std::string config = (dir / "config.toml").string();
    std::ofstream(config) << fmt::format(
        "[broker]\nbroker_type = \"dxtrade\"\nbase_url = \"{}\"\nusername = \"quote.bench\"\n"
        "password = \"quote-bench-pw\"\n\n[account]\nallow_live = false\n",
        (*sim)->base_url());

    int out = -1;
    pid_t pid = -1;
    if (terminal) {
        struct winsize size {};
        size.ws_row = 50;
        size.ws_col = 120;
        pid = forkpty(&out, nullptr, nullptr, &size);
    } else {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return 1;
        pid = fork();
        if (pid == 0) dup2(fds[1], 1);
        close(fds[1]);
        out = fds[0];
    }
    if (pid == 0) {
        close_range(3, ~0U, 0);
        execl(cli.c_str(), cli.c_str(), "-c", config.c_str(), "quote", "SYM0", "--watch", static_cast<char*>(nullptr));
        _exit(127);
    }

    std::atomic<long> lines{0};
    std::thread reader([&] {
        char buffer[65536];
        for (;;) {
            ssize_t n = read(out, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            long count = 0;
            for (ssize_t i = 0; i < n; ++i) count += buffer[i] == '\n';
            lines += count;
        }
    });

    int exit_status = 0;
    // The header and the first quote (from the market-data request) mean the stream is open.
    const auto ready_by = Clock::now() + 60s;
    while (lines < 2 && Clock::now() < ready_by) std::this_thread::sleep_for(10ms);
    if (lines < 2) {
        std::fprintf(stderr, "the first quote did not appear\n");
        exit_status = 1;
    } else {
        std::this_thread::sleep_for(1s);
        const double cpu_start = cpu_seconds(pid);
        const long lines_start = lines;
        const auto start = Clock::now();
        long quotes = 0;
        const auto end = start + std::chrono::seconds(seconds);
        for (auto step = start; step < end; step += 1ms) {
            std::this_thread::sleep_until(step);
            const auto due = static_cast<long>(
                static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(step - start).count()) *
                rate / 1e6);
            for (; quotes < due; ++quotes) {
                const double bid = 100.0 + static_cast<double>(quotes % 1000 + 1) / 100.0;
                (*sim)->push("QUOTE", json::array({json{{"symbol", "SYM0"},
                                                        {"bid", bid},
                                                        {"ask", bid + 0.01},
                                                        {"markPrice", bid + 0.005},
                                                        {"date", 1765929600000 + quotes}}}));
            }
        }
        std::this_thread::sleep_for(200ms);  // the last quotes reach the screen
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu = cpu_seconds(pid) - cpu_start;
        const long printed = lines - lines_start;
        fmt::print("stream: {:.1f} s, {} quotes sent ({:.0f}/s), {} updates printed ({:.0f}/s) to a {}\n", elapsed,
                   quotes, static_cast<double>(quotes) / elapsed, printed, static_cast<double>(printed) / elapsed,
                   terminal ? "terminal" : "pipe");
        fmt::print("quennet-cli CPU: {:.2f} s over {:.1f} s = {:.2f} % of one core (target at most 10 %)\n", cpu,
                   elapsed, 100.0 * cpu / elapsed);
        if (100.0 * cpu / elapsed > 10.0) exit_status = 3;
    }

    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    reader.join();  // ends at the end of the output: the pipe's end of file, the terminal's EIO
    close(out);
    std::filesystem::remove_all(dir);
    return exit_status;
}
