// Every step of the DXtrade connect broken every way, through the real quennet-cli binary with the
// product's waits: exact standard output and error, exit status, and the time it took. The runs
// mostly wait, so they all run at once, each against its own simulator. Cases that wait half a minute
// or more (answers that never come) are left to the library test, which runs the same table with
// short waits.
#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dxtrade/options.hpp"
#include "fault_fixture.hpp"
#include "platform/credential_store.hpp"
#include "support/credential_entries.hpp"
#include "support/text_file.hpp"
#include "support/time_scale.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace quennet::faults {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::read_text;

// One running quennet-cli whose output goes to files and which inherits no other descriptor, so
// nothing of another run or of the simulators is held open by it.
class CliRun {
public:
    // The child starts the binary once `go` (a pipe's reading end) reaches its end: no fork of a
    // later run then holds a simulator's socket after the runs have begun.
    CliRun(const std::string& config, const std::filesystem::path& dir, int go)
        : out_(dir / "out"), err_(dir / "err") {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string_view v = *e;
            if (v.starts_with("APPDATA=") || v.starts_with("XDG_CONFIG_HOME=") || v.starts_with("QUENNET_DEBUG="))
                continue;
            env.emplace_back(v);
        }
        std::vector<char*> cenv;
        for (auto& e : env) cenv.push_back(e.data());
        cenv.push_back(nullptr);
        std::string cli = QUENNET_CLI_PATH, flag = "-c", cfg = config, cmd = "status";
        char* argv[] = {cli.data(), flag.data(), cfg.data(), cmd.data(), nullptr};
        const std::string out = out_.string(), err = err_.string();
        pid_ = fork();
        if (pid_ == 0) {
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int n = open("/dev/null", O_RDONLY);
            if (o < 0 || e < 0 || n < 0) _exit(126);
            dup2(n, 0);
            dup2(o, 1);
            dup2(e, 2);
            dup2(go, 3);
            // The simulators' sockets (listeners and connections) must not live on in the child:
            // a closed listener would still queue connections and a dropped connection stay up.
            close_range(4, ~0U, 0);
            char c;
            while (read(3, &c, 1) > 0) {
            }
            close(3);
            execve(argv[0], argv, cenv.data());
            _exit(127);
        }
    }

    // The binary starts now (the `go` pipe has been closed).
    void released() { started_ = Clock::now(); }

    // True once the process has ended (it is reaped then).
    bool poll() {
        if (done_ || pid_ <= 0) return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
        done_ = true;
        elapsed_ = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_);
        exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    }

    void kill_it() {
        if (!done_ && pid_ > 0) {
            kill(pid_, SIGKILL);
            while (!poll()) std::this_thread::sleep_for(1ms);
            killed_ = true;
        }
    }

    bool killed() const { return killed_; }
    int exit_status() const { return exit_status_; }
    std::chrono::milliseconds elapsed() const { return elapsed_; }
    std::string out() const { return read_text(out_); }
    std::string err() const { return read_text(err_); }

private:
    std::filesystem::path out_, err_;
    pid_t pid_ = -1;
    Clock::time_point started_;
    bool done_ = false, killed_ = false;
    int exit_status_ = -1;
    std::chrono::milliseconds elapsed_{0};
};

// The status report of each way a connect can end well.
std::string report(Outcome outcome) {
    switch (outcome) {
        case Outcome::Full:
            return "=== Account Status ===\nAccount:  1002 (P-1002)\nType:     Paper\nCurrency: USD\n\n"
                   "--- Metrics ---\nEquity:               2500.50\n\nPositions: 1\nOrders:    0\n";
        case Outcome::AccountOnly:
            return "=== Account Status ===\nAccount:  1002 (P-1002)\nType:     Paper\nCurrency: USD\n\n"
                   "Positions: 0\nOrders:    0\n";
        case Outcome::FirstAccount:
            return "=== Account Status ===\nAccount:  1001 (P-1001)\nType:     Paper\nCurrency: USD\n\n"
                   "Positions: 0\nOrders:    0\n";
        case Outcome::Failed: break;
    }
    return {};
}

// The login the binary reads from the session's credential store; the entries found before are
// put back afterwards.
class CliFaults : public testing::CredentialEntriesTest {
protected:
    CliFaults() : CredentialEntriesTest("fault.user") {}
    void SetUp() override {
        CredentialEntriesTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(platform::store_credential("password", "fault-pw-7").has_value());
    }
};

TEST_F(CliFaults, EveryStepBrokenEveryWayThroughTheBinary) {
    const dxtrade::DxTradeOptions defaults;
    // Room for start-up, the credential store, and many runs sharing two cores.
    const auto margin = 10s;
    struct Running {
        const FaultCase* fault;
        std::unique_ptr<sim::DxTradeSim> sim;
        std::unique_ptr<testing::TempDir> dir;
        std::string base;
        std::chrono::milliseconds bound;
        std::unique_ptr<CliRun> run;
    };
    const std::vector<FaultCase> cases = fault_cases();
    std::vector<Running> runs;
    int go[2];
    ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
    for (const FaultCase& c : cases) {
        auto bound = time_bound(c, defaults, margin);
        // QUENNET_FAULT_CASE (part of "step / fault") picks cases by hand, the long ones included.
        const char* only = std::getenv("QUENNET_FAULT_CASE");
        if (only ? (c.step + " / " + c.fault).find(only) == std::string::npos : bound > 25s + margin) continue;
        Running r{&c, nullptr, std::make_unique<testing::TempDir>(), {}, bound, nullptr};
        r.sim = testing::start_dxtrade_sim(scenario());
        ASSERT_TRUE(r.sim);
        c.arm(*r.sim);
        r.base = c.refused_base ? "http://127.0.0.1:" + std::to_string(closed_port()) : r.sim->base_url();
        testing::DxConfigFile config{.base_url = r.base};
        if (c.configure_account) config.account = "1002";
        auto path = r.dir->write("config.toml", testing::config_text(config)).string();
        r.run = std::make_unique<CliRun>(path, r.dir->path(), go[0]);
        runs.push_back(std::move(r));
    }
    close(go[0]);
    close(go[1]);  // every run starts now
    for (auto& r : runs) r.run->released();
    if (!std::getenv("QUENNET_FAULT_CASE")) {
        ASSERT_GT(runs.size(), cases.size() / 2);
    }

    // Wait for every run, killing any that outlives its bound by far (a hang).
    const auto give_up = Clock::now() + 60s;
    for (bool all = false; !all && Clock::now() < give_up;) {
        all = true;
        for (auto& r : runs) all = r.run->poll() && all;
        if (!all) std::this_thread::sleep_for(20ms);
    }
    for (auto& r : runs) r.run->kill_it();

    for (auto& r : runs) {
        const FaultCase& c = *r.fault;
        SCOPED_TRACE(c.step + " / " + c.fault);
        ASSERT_FALSE(r.run->killed()) << "still running after a minute";
        EXPECT_LE(r.run->elapsed(), testing::scaled(r.bound));
        const std::string connecting = "Connecting to " + r.base + "...\n";
        const std::string text = fill(c.text, r.base, defaults.http_idle_timeout);
        if (c.outcome == Outcome::Failed) {
            EXPECT_EQ(r.run->exit_status(), 1);
            EXPECT_EQ(r.run->out(), connecting);
            EXPECT_EQ(r.run->err(), "Connection failed: " + text + "\n");
        } else {
            EXPECT_EQ(r.run->exit_status(), 0);
            EXPECT_EQ(r.run->out(), connecting + report(c.outcome));
            EXPECT_EQ(r.run->err(), text);
        }
        std::printf("%-20s %-45s status %d  %6lld ms (bound %lld ms)\n", c.step.c_str(), c.fault.c_str(),
                    r.run->exit_status(), static_cast<long long>(r.run->elapsed().count()),
                    static_cast<long long>(r.bound.count()));
    }
}

}  // namespace
}  // namespace quennet::faults
