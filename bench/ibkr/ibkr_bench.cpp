// The Interactive Brokers connector against the simulated gateway holding 2,000 positions and
// 2,000 open orders (bench/ibkr/scenario.json), side by side with @stoqey/ib doing the same reads:
//
//   connect   quennet::ibkr::connect(config, options) until the Connection is returned
//             (handshake, managed accounts, positions, all open orders, the 30-tag account
//             summary, the order update stream and the P&L subscription)
//   peer      @stoqey/ib doing the same requests (stoqey_connect.js; node's start-up excluded)
//   cli       `quennet-cli positions` under /usr/bin/time -v: wall, user, sys, peak RSS; and once
//             more on its own, timed with wait4 (user + sys to the microsecond: /usr/bin/time
//             cuts both to 10 ms steps); which of the two goes first alternates between rounds
//
// The three run in turn in every round, so that a busy machine weighs on each alike; the summary
// gives medians and the load average seen during the rounds.
//
//   bench_ibkr [rounds] [cli]   (default 11 rounds, one more warm-up round not counted; cli: another
//                                quennet-cli binary to time, e.g. an older build to compare with)

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "ibkr/connect.hpp"
#include "tws_gateway.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t kPositions = 2000;
constexpr std::size_t kOrders = 2000;
extern "C" char** environ;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

double load_average() {
    double load[1] = {0.0};
    return ::getloadavg(load, 1) == 1 ? load[0] : -1.0;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs argv with stdout and stderr sent to files; returns the wait status and the rusage of the
// child (with its own reaped children).
struct Spawned {
    int status = -1;
    rusage usage{};
    double wall_ms = 0.0;
};

std::optional<Spawned> spawn_and_wait(const std::vector<std::string>& args, const fs::path& out, const fs::path& err,
                                      const std::vector<std::string>& env) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    Spawned result;
    pid_t pid = 0;
    auto started = Clock::now();
    int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return std::nullopt;
    if (::wait4(pid, &result.status, 0, &result.usage) != pid) return std::nullopt;
    result.wall_ms = ms_since(started);
    return result;
}

double cpu_ms(const rusage& u) {
    auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

// "Label: value" lines of /usr/bin/time -v.
std::optional<std::string> time_field(const std::string& report, std::string_view label) {
    auto at = report.find(label);
    if (at == std::string::npos) return std::nullopt;
    auto colon = report.find(": ", at + label.size());
    auto end = report.find('\n', colon);
    if (colon == std::string::npos) return std::nullopt;
    return report.substr(colon + 2, end == std::string::npos ? std::string::npos : end - colon - 2);
}

// "m:ss.cc" or "h:mm:ss" as printed by /usr/bin/time for the elapsed time.
double elapsed_ms(const std::string& text) {
    double total = 0.0;
    std::size_t start = 0;
    for (;;) {
        auto colon = text.find(':', start);
        total = total * 60.0 + std::atof(text.substr(start, colon - start).c_str());
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return total * 1000.0;
}

struct Figures {
    std::vector<double> connect_ms;
    std::vector<double> peer_ms;
    std::vector<double> peer_process_ms;
    std::vector<double> cli_wall_ms;       // /usr/bin/time -v, elapsed
    std::vector<double> cli_cpu_ms;        // /usr/bin/time -v, user + sys (10 ms steps)
    std::vector<double> cli_direct_cpu_ms; // a second run without /usr/bin/time: rusage in microseconds
    std::vector<double> cli_direct_wall_ms;
    std::vector<double> cli_rss_kb;
    std::vector<double> loads;
};

class Bench {
public:
    Bench() : gateway_(load_scenario()) {}

    bool start() {
        auto bound = gateway_.start(0);
        if (!bound) {
            fmt::print(stderr, "cannot start the gateway: {}\n", bound.error());
            return false;
        }
        port_ = *bound;
        char dir_template[] = "/tmp/quennet-bench-ibkr-XXXXXX";
        if (::mkdtemp(dir_template) == nullptr) return false;
        dir_ = dir_template;
        fs::create_directories(dir_ / "home");
        std::ofstream(dir_ / "config.toml") << fmt::format(
            "[broker]\nbroker_type = \"ibkr\"\nbase_url = \"ibkr-gateway\"\ngateway_address = \"127.0.0.1:{}\"\n", port_);
        node_ = find_node();
        return true;
    }

    ~Bench() {
        if (!dir_.empty()) {
            std::error_code ignored;
            fs::remove_all(dir_, ignored);
        }
    }

    [[nodiscard]] bool has_peer() const { return !node_.empty(); }
    void use_cli(std::string path) { cli_ = std::move(path); }

    // One connect of the connector; its log lines go to a file.
    std::optional<double> connect_once() {
        quennet::Config config;
        config.broker.broker_type = quennet::BrokerType::ibkr;
        config.broker.gateway_address = fmt::format("127.0.0.1:{}", port_);
        config.broker.client_id = 100;
        double ms = 0.0;
        {
            std::fflush(stderr);
            int saved = ::dup(2);
            std::FILE* log = std::fopen((dir_ / "connect.log").c_str(), "w");
            if (log != nullptr) ::dup2(::fileno(log), 2);
            auto started = Clock::now();
            auto connection = quennet::ibkr::connect(config, quennet::ibkr::IbkrOptions{});
            ms = ms_since(started);
            std::fflush(stderr);
            ::dup2(saved, 2);
            ::close(saved);
            if (log != nullptr) std::fclose(log);
            if (!connection) {
                fmt::print(stderr, "connect failed: {}\n", connection.error().display());
                return std::nullopt;
            }
            const auto& state = connection->state;
            if (state.positions.size() != kPositions || state.orders.size() != kOrders || !state.metrics) {
                fmt::print(stderr, "connect read {} positions and {} orders, metrics {}\n", state.positions.size(),
                           state.orders.size(), state.metrics ? "present" : "missing");
                return std::nullopt;
            }
        }  // the connection closes here
        settle();
        return ms;
    }

    // The same reads with @stoqey/ib; returns its time and the whole node process's.
    std::optional<std::pair<double, double>> peer_once(int client_id) {
        std::vector<std::string> env = {fmt::format("NODE_PATH={}/node_modules", QUENNET_PEERS_DIR), "PATH=/usr/bin:/bin"};
        auto run = spawn_and_wait({node_, QUENNET_SOURCE_DIR "/bench/ibkr/stoqey_connect.js", std::to_string(port_),
                                   std::to_string(client_id)},
                                  dir_ / "peer.out", dir_ / "peer.err", env);
        std::string out = read_text(dir_ / "peer.out");
        auto doc = nlohmann::json::parse(out, nullptr, false);
        settle();
        if (!run || doc.is_discarded() || !doc.contains("ms") || doc["positions"] != kPositions ||
            doc["orders"] != kOrders || doc["summaryRows"].get<int>() == 0) {
            fmt::print(stderr, "peer run failed: {} {}\n", out, read_text(dir_ / "peer.err"));
            return std::nullopt;
        }
        return std::make_pair(doc["ms"].get<double>(), run->wall_ms);
    }

    struct CliRun {
        double wall_ms;  // /usr/bin/time -v
        double cpu_ms;   // /usr/bin/time -v, user + sys
        double rss_kb;   // /usr/bin/time -v
        double direct_cpu_ms;
        double direct_wall_ms;
    };

    // `quennet-cli positions` under /usr/bin/time -v, and once more on its own (first or second
    // as asked: the order alternates between rounds).
    std::optional<CliRun> cli_once(bool bare_first) {
        std::vector<std::string> env = {fmt::format("HOME={}", (dir_ / "home").string()), "PATH=/usr/bin:/bin",
                                        "LANG=C.UTF-8"};
        const std::string config = (dir_ / "config.toml").string();
        auto report_path = dir_ / "time.txt";
        std::optional<Spawned> timed;
        std::optional<Spawned> bare;
        for (int step = 0; step < 2; ++step) {
            if ((step == 0) == bare_first) {
                // Without the wrapper, whose figures are cut to 10 ms steps.
                bare = spawn_and_wait({cli_, "-c", config, "positions"}, dir_ / "bare.out", dir_ / "bare.err", env);
            } else {
                timed = spawn_and_wait({"/usr/bin/time", "-v", "-o", report_path.string(), cli_, "-c", config, "positions"},
                                       dir_ / "cli.out", dir_ / "cli.err", env);
            }
            settle();
        }
        std::string out = read_text(dir_ / "cli.out");
        std::string report = read_text(report_path);
        auto lines = static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n'));
        auto user = time_field(report, "User time (seconds)");
        auto sys = time_field(report, "System time (seconds)");
        auto rss = time_field(report, "Maximum resident set size (kbytes)");
        auto wall = time_field(report, "Elapsed (wall clock) time (h:mm:ss or m:ss)");
        // "Connecting to ...", the header, the rule, then one line per position.
        if (!timed || !WIFEXITED(timed->status) || WEXITSTATUS(timed->status) != 0 || lines != kPositions + 3 || !user ||
            !sys || !rss || !wall) {
            fmt::print(stderr, "cli run failed ({} lines): {}{}\n", lines, read_text(dir_ / "cli.err"), report);
            return std::nullopt;
        }
        if (!bare || !WIFEXITED(bare->status) || WEXITSTATUS(bare->status) != 0 ||
            read_text(dir_ / "bare.out") != out) {
            fmt::print(stderr, "cli run failed: {}\n", read_text(dir_ / "bare.err"));
            return std::nullopt;
        }
        // The bare run's peak RSS is not shown: a child started by posix_spawn inherits the
        // spawning process's high-water mark until its exec.
        return CliRun{elapsed_ms(*wall), (std::atof(user->c_str()) + std::atof(sys->c_str())) * 1000.0,
                      std::atof(rss->c_str()), cpu_ms(bare->usage), bare->wall_ms};
    }

private:
    static quennet::sim::TwsScenario load_scenario() {
        auto s = quennet::sim::TwsScenario::from_file(QUENNET_SOURCE_DIR "/bench/ibkr/scenario.json");
        if (!s) {
            fmt::print(stderr, "{}\n", s.error());
            std::exit(1);
        }
        return *s;
    }

    static std::string find_node() {
        if (!fs::exists(QUENNET_PEERS_DIR "/node_modules/@stoqey/ib/package.json")) return {};
        for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
            std::string p = std::string(dir) + "/node";
            if (::access(p.c_str(), X_OK) == 0) return p;
        }
        return {};
    }

    // Waits until the gateway has seen the last connection go.
    void settle() { gateway_.wait_for_live_connections(0, 2s); }

    quennet::sim::TwsGateway gateway_;
    int port_ = 0;
    fs::path dir_;
    std::string node_;
    std::string cli_ = QUENNET_CLI_PATH;
};

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 11;
    if (rounds < 1) {
        std::fputs("usage: bench_ibkr [rounds] [quennet-cli binary]\n", stderr);
        return 2;
    }
    if (::access("/usr/bin/time", X_OK) != 0) {
        std::fputs("/usr/bin/time is missing (Debian package time; scripts/install-deps.sh)\n", stderr);
        return 1;
    }
    Bench bench;
    if (!bench.start()) return 1;
    if (argc > 2) bench.use_cli(argv[2]);
    if (!bench.has_peer()) std::fputs("node or @stoqey/ib missing (scripts/install-peers.sh): no peer figures\n", stderr);

    Figures f;
    int peer_client_id = 500;
    fmt::print("{:>5} {:>6} | {:>10} | {:>10} {:>10} | {:>9} {:>9} {:>9} | {:>10} {:>10}\n", "round", "load", "connect",
               "peer", "peer proc", "cli wall", "cli cpu", "cli rss", "bare wall", "bare cpu");
    for (int round = 0; round <= rounds; ++round) {
        bool counted = round > 0;  // round 0 warms caches and the page cache
        double load = load_average();
        auto connect = bench.connect_once();
        if (!connect) return 1;
        std::optional<std::pair<double, double>> peer;
        if (bench.has_peer()) {
            peer = bench.peer_once(peer_client_id++);
            if (!peer) return 1;
        }
        auto cli = bench.cli_once(round % 2 == 1);
        if (!cli) return 1;
        fmt::print("{:>5} {:>6.2f} | {:>7.1f} ms | {:>7.1f} ms {:>7.1f} ms | {:>6.0f} ms {:>6.0f} ms {:>6.1f} MB | {:>7.1f} ms "
                   "{:>7.1f} ms\n",
                   counted ? std::to_string(round) : std::string("warm"), load, *connect, peer ? peer->first : 0.0,
                   peer ? peer->second : 0.0, cli->wall_ms, cli->cpu_ms, cli->rss_kb / 1024.0, cli->direct_wall_ms,
                   cli->direct_cpu_ms);
        std::fflush(stdout);
        if (!counted) continue;
        f.loads.push_back(load);
        f.connect_ms.push_back(*connect);
        if (peer) {
            f.peer_ms.push_back(peer->first);
            f.peer_process_ms.push_back(peer->second);
        }
        f.cli_wall_ms.push_back(cli->wall_ms);
        f.cli_cpu_ms.push_back(cli->cpu_ms);
        f.cli_direct_cpu_ms.push_back(cli->direct_cpu_ms);
        f.cli_direct_wall_ms.push_back(cli->direct_wall_ms);
        f.cli_rss_kb.push_back(cli->rss_kb);
    }

    auto verdict = [](bool ok) { return ok ? "met" : "NOT MET"; };
    double connect = median(f.connect_ms);
    double cpu = median(f.cli_cpu_ms);
    double cpu_exact = median(f.cli_direct_cpu_ms);
    double rss_mb = median(f.cli_rss_kb) / 1024.0;
    fmt::print("\nmedians of {} rounds, {} positions and {} open orders, load average {:.2f} (min {:.2f}, max {:.2f})\n",
               f.connect_ms.size(), kPositions, kOrders, median(f.loads), *std::min_element(f.loads.begin(), f.loads.end()),
               *std::max_element(f.loads.begin(), f.loads.end()));
    fmt::print("  connect (quennet::ibkr::connect)     {:8.1f} ms\n", connect);
    if (!f.peer_ms.empty()) {
        double peer = median(f.peer_ms);
        fmt::print("  @stoqey/ib, same reads              {:8.1f} ms   (whole node process: {:.1f} ms)\n", peer,
                   median(f.peer_process_ms));
        fmt::print("  connect / peer                      {:8.2f}      target <= 0.50: {}\n", connect / peer,
                   verdict(connect <= 0.5 * peer));
    }
    fmt::print("  quennet-cli positions, wall          {:8.1f} ms   (/usr/bin/time -v; {:.1f} ms run on its own)\n",
               median(f.cli_wall_ms), median(f.cli_direct_wall_ms));
    fmt::print("  quennet-cli positions, user+sys      {:8.1f} ms   target <= 100 ms: {}   (/usr/bin/time -v)\n", cpu,
               verdict(cpu <= 100.0));
    fmt::print("  quennet-cli positions, user+sys      {:8.1f} ms   target <= 100 ms: {}   (run on its own, rusage in us)\n",
               cpu_exact, verdict(cpu_exact <= 100.0));
    fmt::print("  quennet-cli positions, peak RSS      {:8.1f} MB   target <= 40 MB: {}\n", rss_mb, verdict(rss_mb <= 40.0));
    return 0;
}
