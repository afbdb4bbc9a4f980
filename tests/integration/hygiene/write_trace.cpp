#include "write_trace.hpp"

#include <unistd.h>

#include <fstream>
#include <regex>
#include <string_view>

namespace quennet::hygiene {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view watched_calls =
    "open,openat,openat2,creat,rename,renameat,renameat2,link,linkat,symlink,symlinkat,mkdir,mkdirat,"
    "unlink,unlinkat,rmdir,truncate,mknod,mknodat,bind";

// The quoted texts of a trace line, with strace's escapes for '"' and '\' undone.
std::vector<std::string> quoted_texts(std::string_view line) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '"') continue;
        std::string text;
        for (++i; i < line.size() && line[i] != '"'; ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) ++i;
            text += line[i];
        }
        out.push_back(std::move(text));
    }
    return out;
}

bool opens_for_writing(std::string_view line) {
    for (std::string_view flag : {"O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC", "O_TMPFILE"})
        if (line.find(flag) != std::string_view::npos) return true;
    return false;
}

}  // namespace

std::string strace_binary() {
    for (const char* candidate : {"/usr/bin/strace", "/bin/strace", "/usr/local/bin/strace"})
        if (::access(candidate, X_OK) == 0) return candidate;
    return {};
}

std::vector<std::string> traced(const std::string& strace, const fs::path& log, const std::vector<std::string>& argv) {
    // -y shows the folder behind a directory descriptor, so that "*at" calls can be resolved.
    std::vector<std::string> out = {strace, "-f", "-qq", "-y", "-o", log.string(), "-e",
                                    "trace=" + std::string(watched_calls)};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
}

std::vector<FileWrite> file_writes(const fs::path& log, const fs::path& working_dir) {
    // "<pid> <call>(<args>..." ; resumed halves ("<... openat resumed>") carry only the result.
    static const std::regex call_re(R"(^\d+\s+([a-z0-9_]+)\()");
    static const std::regex dir_fd_re(R"(^\d+\s+[a-z0-9_]+\(\d+<([^>]*)>)");
    std::vector<FileWrite> out;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, call_re)) continue;
        const std::string call = m[1];
        auto texts = quoted_texts(line);
        if (call == "bind") {
            // Only a socket bound to a path name makes an entry in the file system.
            if (line.find("AF_UNIX") == std::string::npos || texts.empty() || texts[0].empty()) continue;
        } else if (call == "open" || call == "openat" || call == "openat2" ) {
            if (!opens_for_writing(line)) continue;
        }
        if (texts.empty()) continue;
        // The first path of an "*at" call is relative to its directory descriptor when one is given.
        std::smatch dir;
        const fs::path base = std::regex_search(line, dir, dir_fd_re) ? fs::path(dir[1].str()) : working_dir;
        auto absolute = [&](const std::string& p) { return fs::path(p).is_absolute() ? fs::path(p) : base / p; };
        FileWrite w{call, absolute(texts[0]), {}, line};
        if (texts.size() > 1 && (call.starts_with("rename") || call.starts_with("link") || call.starts_with("symlink")))
            w.new_path = absolute(texts[1]);
        out.push_back(std::move(w));
    }
    return out;
}

}  // namespace quennet::hygiene
