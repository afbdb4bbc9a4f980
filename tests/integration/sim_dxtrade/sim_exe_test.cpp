// The quennet-sim executable as the demo runs it: the first line names the base URL, and it stops
// cleanly when standard input ends or on SIGTERM.

#include "support.hpp"
#include "support/temp_dir.hpp"

#include <csignal>
#include <fstream>
#include <regex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quennet::test {
namespace {

using namespace std::chrono_literals;

struct Exe {
    pid_t pid = -1;
    int in = -1;   // our end of its standard input
    int out = -1;  // our end of its standard output

    explicit Exe(std::vector<std::string> args) {
        int to[2], from[2];
        EXPECT_EQ(pipe(to), 0);
        EXPECT_EQ(pipe(from), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, to[0], 0);
        posix_spawn_file_actions_adddup2(&fa, from[1], 1);
        posix_spawn_file_actions_addclose(&fa, to[1]);
        posix_spawn_file_actions_addclose(&fa, from[0]);
        args.insert(args.begin(), QUENNET_SIM_PATH);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid, QUENNET_SIM_PATH, &fa, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        close(to[0]);
        close(from[1]);
        in = to[1];
        out = from[0];
    }
    ~Exe() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (in >= 0) close(in);
        if (out >= 0) close(out);
    }
    std::string first_line() {
        std::string line;
        char c;
        pollfd p{out, POLLIN, 0};
        while (poll(&p, 1, 10000) > 0 && read(out, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }
    // Exit status, or -1 when it is still running after the wait.
    int wait_exit(std::chrono::milliseconds limit) {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }
};

std::uint16_t port_of(const std::string& line) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(line, m, std::regex(R"(listening http://127\.0\.0\.1:(\d+))"))) << line;
    return m.empty() ? 0 : static_cast<std::uint16_t>(std::stoi(m[1]));
}

TEST(SimExe, ServesTheDemoAndStopsWhenStdinEnds) {
    Exe sim({"--scenario", std::string(QUENNET_SOURCE_DIR) + "/sim/scenarios/dxtrade/demo.json"});
    auto port = port_of(sim.first_line());
    ASSERT_NE(port, 0);
    auto page = raw_request(port, "GET", "/", {});
    EXPECT_EQ(page.status, 200);
    auto ok = raw_request(port, "POST", "/api/auth/login", {},
                          R"({"password":"paper-trading-2024","username":"ostrova.demo"})");
    EXPECT_EQ(json::parse(ok.body)["loginInfoTO"]["successful"], true);
    close(sim.in);
    sim.in = -1;
    EXPECT_EQ(sim.wait_exit(5s), 0);
}

TEST(SimExe, StopsOnSigtermAndRefusesBadArguments) {
    Exe sim({"--no-stdin"});
    ASSERT_NE(port_of(sim.first_line()), 0);
    close(sim.in);
    sim.in = -1;
    EXPECT_EQ(sim.wait_exit(300ms), -1);  // standard input is not watched
    kill(sim.pid, SIGTERM);
    EXPECT_EQ(sim.wait_exit(5s), 0);

    Exe bad({"--port", "x"});
    EXPECT_EQ(bad.wait_exit(5s), 2);
    Exe missing({"--scenario", "/nonexistent.json"});
    EXPECT_EQ(missing.wait_exit(5s), 1);
}

// The order switches of a scenario file reach the executable's answers.
TEST(SimExe, ScenarioFileOrderSwitches) {
    std::ifstream in(std::string(QUENNET_SOURCE_DIR) + "/sim/scenarios/dxtrade/demo.json");
    json doc = json::parse(in);
    struct Case {
        json switches;
        int status;
        const char* answer;
    };
    for (const auto& c : std::vector<Case>{
             {{{"market_open", false}}, 400, R"({"errorCode":"MARKET_CLOSED","errorMessage":"The market is closed for AAPL"})"},
             {{{"buying_power", 10}}, 400,
              R"({"errorCode":"INSUFFICIENT_BUYING_POWER","errorMessage":"Insufficient buying power: the order needs 100.00 and 10.00 is available"})"},
             {{{"order_answer_ids", false}}, 200, R"({"status":"RECEIVED"})"}}) {
        SCOPED_TRACE(c.switches.dump());
        json scenario = doc;
        scenario.merge_patch(c.switches);
        testing::TempDir dir;
        Exe sim({"--no-stdin", "--scenario", dir.write("orders.json", scenario.dump()).string()});
        auto port = port_of(sim.first_line());
        ASSERT_NE(port, 0);
        auto l = login(port, "ostrova.demo", "paper-trading-2024");
        json order = {{"accountId", "4718203"}, {"orderSide", "BUY"},   {"orderType", "LIMIT"},
                      {"timeInForce", "DAY"},  {"requestId", "exe-1"}, {"quantity", 1},
                      {"limitPrice", 100},     {"legs", json::array({{{"symbol", "AAPL"}}})}};
        auto reply = raw_request(port, "POST", "/api/orders/single",
                                 {{"Content-Type", "application/json"}, {"X-CSRF-Token", l.csrf}, {"Cookie", l.cookies()}},
                                 order.dump());
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.answer);
    }
}

}  // namespace
}  // namespace quennet::test
