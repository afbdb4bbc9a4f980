#pragma once

// The threads of this process, for tests that check that nothing of an attempt keeps a thread.
// Linux only (/proc/self/task).

#include <dirent.h>

#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace quennet::testing {

// Thread ids of this process right now.
inline std::set<int> threads_of_this_process() {
    std::set<int> ids;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.') ids.insert(std::stoi(entry->d_name));
        }
        ::closedir(dir);
    }
    return ids;
}

// Threads of `now` that `before` did not have.
inline std::set<int> added_threads(const std::set<int>& before, const std::set<int>& now) {
    std::set<int> extra;
    for (int tid : now) {
        if (!before.contains(tid)) extra.insert(tid);
    }
    return extra;
}

// Name and state of a thread, for a failure message.
inline std::string describe_thread(int tid) {
    std::ifstream stat(fmt::format("/proc/self/task/{}/stat", tid));
    std::string line;
    std::getline(stat, line);
    return fmt::format("thread {}: {}", tid, line.substr(0, line.find(' ', line.find(')') + 3)));
}

// Waits until no thread runs that `before` did not have; describes those that stay. A thread of
// `before` may be gone: one that pthread_join has already returned for can still be listed in
// /proc/self/task for a moment (a simulator of an earlier case joins its threads just before
// `before` is taken), and a thread that ends is never a leak.
inline ::testing::AssertionResult no_thread_beyond(const std::set<int>& before,
                                                   std::chrono::milliseconds limit = std::chrono::seconds(3)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::set<int> extra;
    for (;;) {
        extra = added_threads(before, threads_of_this_process());
        if (extra.empty()) return ::testing::AssertionSuccess();
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto failure = ::testing::AssertionFailure();
    for (int tid : extra) failure << "left running: " << describe_thread(tid) << "\n";
    return failure;
}

}  // namespace quennet::testing
