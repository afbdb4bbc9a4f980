// Drives `quennet-cli status --watch` on a pseudo-terminal against the DXtrade simulator, which
// floods the stream with QUOTE messages at a set rate. Every so often an ACCOUNT_METRICS message
// with a new equity goes out among the quotes; the time from handing that frame to the socket to
// the screen showing the new equity is one latency sample. Prints the latency percentiles, the
// binary's CPU use and its resident memory at the start and the end of the flood.
//   bench_watch CLI_PATH [seconds] [quotes per second] [refresh_ms]
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dxtrade_sim.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using nlohmann::json;

quennet::sim::DxScenario scenario() {
    quennet::sim::DxScenario s;
    s.username = "watch.bench";
    s.password = "watch-bench-pw";
    s.accounts = json::parse(R"([{"id": 3001, "accountCode": "P-3001", "paperMoney": true, "currency": "USD"}])");
    s.current_account = "3001";
    s.metrics["3001"] = json{{"equity", 0.0}};
    s.instruments = json::array();
    for (int i = 0; i < 50; ++i) s.instruments.push_back(json{{"id", i + 1}, {"symbol", fmt::format("SYM{}", i)}});
    s.user_settings = json{{"DEFAULT_ORDER_ROUTE_3001 STOCK", "SMART"}};
    return s;
}

// Kilobytes of resident memory of a process, 0 when unknown.
long rss_kb(pid_t pid) {
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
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

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    auto k = static_cast<std::size_t>(p / 100.0 * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(k, v.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_watch CLI_PATH [seconds] [quotes per second] [refresh_ms]\n");
        return 2;
    }
    const std::string cli = argv[1];
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    const int rate = argc > 3 ? std::atoi(argv[3]) : 5000;
    const int refresh_ms = argc > 4 ? std::atoi(argv[4]) : 100;

    auto sim = quennet::sim::DxTradeSim::start(scenario());
    if (!sim) {
        std::fprintf(stderr, "simulator: %s\n", sim.error().c_str());
        return 1;
    }
    auto dir = std::filesystem::temp_directory_path() / fmt::format("quennet-bench-watch.{}", getpid());
    std::filesystem::create_directories(dir);
    const std::string config = (dir / "config.toml").string();
    std::ofstream(config) << fmt::format(
        "[broker]\nbroker_type = \"dxtrade\"\nbase_url = \"{}\"\nusername = \"watch.bench\"\n"
        "password = \"watch-bench-pw\"\n\n[account]\nallow_live = false\n\n[tui]\nrefresh_ms = {}\n",
        (*sim)->base_url(), refresh_ms);

    int master = -1;
    struct winsize size {};
    size.ws_row = 50;
    size.ws_col = 120;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        close_range(3, ~0U, 0);
        execl(cli.c_str(), cli.c_str(), "-c", config.c_str(), "status", "--watch", static_cast<char*>(nullptr));
        _exit(127);
    }

    // The screen as it arrives; each equity shown is stamped with the time it was first seen.
    std::mutex mutex;
    std::string screen;
    std::map<long, Clock::time_point> shown;
    std::thread reader([&] {
        char buffer[65536];
        for (;;) {
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            const auto now = Clock::now();
            std::lock_guard lock(mutex);
            const std::size_t from = screen.size() > 64 ? screen.size() - 64 : 0;
            screen.append(buffer, static_cast<std::size_t>(n));
            for (auto at = screen.find("Equity:", from); at != std::string::npos; at = screen.find("Equity:", at + 1)) {
                auto eol = screen.find('\n', at);
                if (eol == std::string::npos) break;  // the rest of the line comes with the next read
                const long value = std::strtol(screen.c_str() + at + 7, nullptr, 10);
                shown.try_emplace(value, now);
            }
        }
    });
    auto wait_for_equity = [&](long value, std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            {
                std::lock_guard lock(mutex);
                if (shown.contains(value)) return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    };

    int exit_status = 0;
    if (!wait_for_equity(0, 60s)) {
        std::fprintf(stderr, "the first report did not appear; the screen:\n%s\n", screen.c_str());
        exit_status = 1;
    } else {
        std::this_thread::sleep_for(1s);
        const long rss_start = rss_kb(pid);
        const double cpu_start = cpu_seconds(pid);
        const auto start = Clock::now();
        // Quotes go out in steps of one millisecond; a marker every 100 to 300 ms, at a random
        // place relative to the watch's refresh period.
        std::mt19937 random(42);
        std::uniform_int_distribution<int> gap(100, 300);
        std::map<long, Clock::time_point> sent;
        long marker = 0;
        auto next_marker = start + std::chrono::milliseconds(gap(random));
        long quotes = 0;
        std::vector<long> rss_samples;
        auto next_sample = start + 10s;
        const auto end = start + std::chrono::seconds(seconds);
        for (auto step = start; step < end; step += 1ms) {
            std::this_thread::sleep_until(step);
            const auto due = static_cast<long>(
                static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(step - start).count()) *
                rate / 1e6);
            for (; quotes < due; ++quotes) {
                const int k = static_cast<int>(quotes % 50);
                const double bid = 100.0 + static_cast<double>(quotes % 1000) / 100.0;
                (*sim)->push("QUOTE", json::array({json{{"symbol", fmt::format("SYM{}", k)},
                                                        {"bid", bid},
                                                        {"ask", bid + 0.01},
                                                        {"date", 1765929600000 + quotes}}}));
            }
            if (Clock::now() >= next_marker) {
                ++marker;
                (*sim)->push("ACCOUNT_METRICS", json{{"allMetrics", json{{"equity", static_cast<double>(marker)}}}},
                             3001);
                sent.emplace(marker, Clock::now());
                next_marker = Clock::now() + std::chrono::milliseconds(gap(random));
            }
            if (Clock::now() >= next_sample) {
                rss_samples.push_back(rss_kb(pid));
                next_sample += 10s;
            }
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        wait_for_equity(marker, 5s);
        const double cpu = cpu_seconds(pid) - cpu_start;
        const long rss_end = rss_kb(pid);

        std::vector<double> latencies;
        long missing = 0;
        {
            std::lock_guard lock(mutex);
            for (const auto& [value, at] : sent) {
                auto seen = shown.find(value);
                if (seen == shown.end()) {
                    ++missing;
                    continue;
                }
                latencies.push_back(std::chrono::duration<double, std::milli>(seen->second - at).count());
            }
        }
        fmt::print("flood: {:.1f} s, {} quotes ({:.0f}/s), {} equity changes, refresh_ms {}\n", elapsed, quotes,
                   static_cast<double>(quotes) / elapsed, marker, refresh_ms);
        fmt::print("latency frame sent -> screen shows it (ms): p50 {:.1f}  p90 {:.1f}  p99 {:.1f}  max {:.1f}  "
                   "({} samples, {} never shown)\n",
                   percentile(latencies, 50), percentile(latencies, 90), percentile(latencies, 99),
                   percentile(latencies, 100), latencies.size(), missing);
        fmt::print("quennet-cli CPU: {:.2f} s over {:.1f} s = {:.1f} % of one core\n", cpu, elapsed,
                   100.0 * cpu / elapsed);
        std::string samples;
        for (long s : rss_samples) samples += fmt::format(" {}", s);
        fmt::print("quennet-cli RSS (kB): start {}  end {}  growth {}  every 10 s:{}\n", rss_start, rss_end,
                   rss_end - rss_start, samples);
        if (percentile(latencies, 99) > refresh_ms + 5.0) exit_status = 3;
    }

    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    reader.join();
    std::filesystem::remove_all(dir);
    return exit_status;
}
