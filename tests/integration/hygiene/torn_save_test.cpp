// A configuration save killed at random moments leaves either the old or the new file, never a
// torn one, and the temporary files that killed saves leave behind are cleared by a later save.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "config/config_store.hpp"
#include "config/toml_mapping.hpp"
#include "save_configs.hpp"
#include "support/temp_dir.hpp"
#include "support/text_file.hpp"

namespace quennet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_text;

// Entries beside the configuration other than the configuration itself.
std::vector<fs::path> others_beside(const fs::path& config) {
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(config.parent_path()))
        if (e.path() != config) out.push_back(e.path());
    return out;
}

// The save loop helper, started with its standard output on a pipe.
struct SaveLoop {
    pid_t pid = -1;
    int out = -1;

    explicit SaveLoop(const fs::path& config) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(fds[1], 1);
            ::execl(QUENNET_SAVE_LOOP, QUENNET_SAVE_LOOP, config.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        out = fds[0];
    }
    ~SaveLoop() {
        if (out >= 0) ::close(out);
    }

    // True once the helper has finished its first save.
    bool wait_ready() const {
        pollfd p{out, POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1) return false;
        char buf[16];
        return ::read(out, buf, sizeof buf) > 0;
    }

    // SIGKILL, then the exit status as waitpid gives it.
    int kill_now() const {
        ::kill(pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    }
};

// What the kills of one folder found.
struct KillRound {
    int outcomes[2] = {0, 0};  // the old or the new configuration, by index
    std::vector<fs::path> leftovers;
    std::string failure;  // empty when every kill left a whole file
};

// Starts the save loop `kills` times on `config` and kills it after a random delay each time.
KillRound kill_saves(const fs::path& config, int kills, std::chrono::microseconds max_delay, const std::string (&texts)[2],
                     const Config (&configs)[2], unsigned seed) {
    KillRound round;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<long> delay(0, max_delay.count());
    for (int k = 0; k < kills; ++k) {
        SaveLoop loop(config);
        if (loop.pid <= 0 || !loop.wait_ready()) {
            if (loop.pid > 0) loop.kill_now();
            round.failure = fmt::format("kill {}: the save loop did not start", k);
            return round;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
        const int status = loop.kill_now();
        if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
            round.failure = fmt::format("kill {}: the save loop ended by itself (status {})", k, status);
            return round;
        }
        const std::string text = read_text(config);
        const int which = text == texts[0] ? 0 : text == texts[1] ? 1 : -1;
        if (which < 0) {
            round.failure = fmt::format("kill {}: a torn file of {} bytes", k, text.size());
            return round;
        }
        auto parsed = config_from_toml(text);
        if (!parsed || *parsed != configs[which]) {
            round.failure = fmt::format("kill {}: the file does not read back as the configuration saved", k);
            return round;
        }
        ++round.outcomes[which];
    }
    round.leftovers = others_beside(config);
    return round;
}

TEST(InterruptedSave, LeavesTheOldOrTheNewFileAndALaterSaveClearsItsLeftovers) {
    testing::TempDir dir;
    const Config configs[2] = {hygiene::save_loop_config(0), hygiene::save_loop_config(1)};
    std::string texts[2];
    for (int i = 0; i < 2; ++i) {
        auto text = config_to_toml(configs[i]);
        ASSERT_TRUE(text.has_value()) << text.error();
        texts[i] = *text;
    }

    // Kill within a few save durations after the helper's first save, so that kills land in every
    // step of a save: creating the temporary file, writing, flushing, renaming.
    const fs::path probe = dir.path() / "timing" / "config.toml";
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(save_config(configs[i % 2], probe.string()));
    const auto per_save =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0) / 10;
    const auto max_delay = std::clamp<std::chrono::microseconds>(3 * per_save, 2ms, 40ms);

    // 200 kills over four folders at once (the saves mostly wait on the disk).
    constexpr int folders = 4, kills_per_folder = 50;
    std::vector<fs::path> paths;
    std::vector<std::future<KillRound>> running;
    const unsigned seed = std::random_device{}();
    for (int f = 0; f < folders; ++f) paths.push_back(dir.path() / fmt::format("user{}", f) / "quennet" / "config.toml");
    for (int f = 0; f < folders; ++f) {
        running.push_back(std::async(std::launch::async, [&, f] {
            return kill_saves(paths[f], kills_per_folder, max_delay, texts, configs, seed + f);
        }));
    }
    std::vector<KillRound> rounds;
    for (auto& r : running) rounds.push_back(r.get());
    int outcomes[2] = {0, 0};
    std::size_t leftovers = 0;
    for (std::size_t f = 0; f < rounds.size(); ++f) {
        ASSERT_EQ(rounds[f].failure, "") << paths[f] << " (seed " << seed + f << ")";
        outcomes[0] += rounds[f].outcomes[0];
        outcomes[1] += rounds[f].outcomes[1];
        leftovers += rounds[f].leftovers.size();
        for (auto& p : rounds[f].leftovers) {
            // Only the save's own temporary files, readable by their owner alone.
            EXPECT_TRUE(p.filename().string().starts_with(".config.toml.")) << p;
            EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
                << p;
        }
    }
    std::cout << fmt::format("[hygiene] {} kills (delay up to {} us, one save ~{} us): {} old/{} new, "
                             "{} temporary files left by killed saves\n",
                             folders * kills_per_folder, max_delay.count(), per_save.count(), outcomes[0], outcomes[1],
                             leftovers);

    // Leftovers younger than a minute may still belong to a save under way and stay; older ones
    // nobody holds are cleared by the next save.
    for (std::size_t f = 0; f < rounds.size(); ++f) {
        for (auto& p : rounds[f].leftovers) fs::last_write_time(p, fs::file_time_type::clock::now());
        ASSERT_TRUE(save_config(configs[0], paths[f].string()));
        EXPECT_EQ(others_beside(paths[f]).size(), rounds[f].leftovers.size());
        const auto old_time = fs::file_time_type::clock::now() - 10min;
        for (auto& p : rounds[f].leftovers) fs::last_write_time(p, old_time);
        ASSERT_TRUE(save_config(configs[1], paths[f].string()));
        EXPECT_EQ(others_beside(paths[f]), std::vector<fs::path>{});
        EXPECT_EQ(read_text(paths[f]), texts[1]);
    }
}

// A stale-looking temporary file is left alone while a save holds it, and files that only look
// similar are never touched.
TEST(InterruptedSave, CleanupTakesOnlyUnheldTemporaryFilesOfTheSave) {
    testing::TempDir dir;
    const fs::path config = dir.path() / "config.toml";
    ASSERT_TRUE(save_config(hygiene::save_loop_config(0), config.string()));
    struct Case {
        std::string name;
        bool held;
        bool removed;
    };
    const Case cases[] = {
        {".config.toml.a1B2c3", false, true},   // a killed save's file
        {".config.toml.Z9y8X7", true, false},   // a save still writing it
        {".config.toml.a1B2c", false, false},   // not the save's pattern
        {".config.toml.a1B2c3~", false, false},
        {".other.toml.a1B2c3", false, false},
        {"config.toml.a1B2c3", false, false},
    };
    const auto old_time = fs::file_time_type::clock::now() - 10min;
    std::vector<int> held_fds;
    for (auto& c : cases) {
        const fs::path p = dir.write(c.name, "stale");
        fs::last_write_time(p, old_time);
        if (c.held) {
            const int fd = ::open(p.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
            held_fds.push_back(fd);
        }
    }
    ASSERT_TRUE(save_config(hygiene::save_loop_config(1), config.string()));
    for (auto& c : cases) EXPECT_EQ(fs::exists(dir.path() / c.name), !c.removed) << c.name;
    for (int fd : held_fds) ::close(fd);
}

}  // namespace
}  // namespace quennet
