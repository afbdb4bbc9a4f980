#pragma once

// Runs one case of the running test executable again in a child process, with environment
// variables of its own, and hands back what the child wrote to standard error. For the switches a
// program reads once from its environment (the debug lines). Header-only, for Linux and Windows.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace quennet::testing {

struct ChildRun {
    int status = -1;  // the child's exit status (0: its case passed)
    std::string err;  // its standard error
};

using EnvironmentList = std::vector<std::pair<std::string, std::string>>;

// Sets `name` to `value` (an empty value is still a present variable) in this process.
inline void set_environment(const std::string& name, const std::string& value) {
#ifdef _WIN32
    ::SetEnvironmentVariableA(name.c_str(), value.c_str());
    ::_putenv_s(name.c_str(), value.c_str());
#else
    ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

// Runs the case `test_name` (a --gtest_filter) of this executable with `environment` added.
inline ChildRun run_child_case(const std::string& test_name, const EnvironmentList& environment) {
    ChildRun run;
#ifdef _WIN32
    char exe[MAX_PATH * 4] = {};
    const DWORD length = ::GetModuleFileNameA(nullptr, exe, sizeof exe);
    if (length == 0 || length >= sizeof exe) return run;
    // The child inherits this process's environment block: set, start, then unset again. An empty
    // value set through the system call stays a present, empty variable.
    for (const auto& [name, value] : environment) ::SetEnvironmentVariableA(name.c_str(), value.c_str());
    // cmd.exe drops the outermost quotes of the line: the whole command is quoted once more.
    const std::string command =
        "\"\"" + std::string(exe, length) + "\" --gtest_filter=" + test_name + " 2>&1 >NUL\"";
    FILE* pipe = ::_popen(command.c_str(), "rb");
    for (const auto& entry : environment) ::SetEnvironmentVariableA(entry.first.c_str(), nullptr);
#else
    char exe[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0) return run;
    std::string command;
    for (const auto& [name, value] : environment) command += name + "='" + value + "' ";
    command += "'" + std::string(exe, static_cast<std::size_t>(length)) + "' --gtest_filter=" + test_name +
               " 2>&1 >/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
#endif
    if (pipe == nullptr) return run;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.err.append(buffer, got);
#ifdef _WIN32
    run.status = ::_pclose(pipe);
#else
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    return run;
}

}  // namespace quennet::testing
